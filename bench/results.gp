# End-to-end wall time against N, from the tab-separated file e2e_bench.py writes:
# left the seconds on log scales, right the same runs as multiples of the limit.
# Usage: gnuplot -e "data='bench/results.tsv'; out='bench/results.svg'" bench/results.gp
set terminal svg size 1100,520 dynamic font "sans,13" background "#ffffff"
set output out
set datafile separator "\t"
set datafile missing "-"
set style line 1 dt 2 lw 2 lc rgb "#000000"
set style line 2 lw 2 pt 7 ps 1.1 lc rgb "#1f5fbf"
set style line 3 lw 2 pt 5 ps 1.1 lc rgb "#c0392b"
set style line 4 dt 3 lw 2 pt 6 ps 1.1 lc rgb "#1f5fbf"
set style line 5 dt 3 lw 2 pt 4 ps 1.1 lc rgb "#c0392b"
set logscale x
set xtics (24, 50, 100, 200, 500, 1000)
set xrange [20:1200]
set xlabel "N (posts fetched)"
set grid xtics ytics lc rgb "#e0e0e0" dt 1
set border 3
set tics nomirror
set multiplot layout 1,2 title "End to end against the sample site, 50 ms on every answer (medians of 3 runs)"

set title "Wall time"
set ylabel "seconds"
set logscale y
set ytics (0.1, 0.2, 0.5, 1, 2, 5, 10, 20)
set yrange [0.1:40]
set key top left box lc rgb "#bbbbbb"
plot data using 1:2 with lines ls 1 title "latency limit", \
     data using 1:3 with linespoints ls 2 title "Quorvane, HTTP/1.1", \
     data using 1:5 with linespoints ls 3 title "Quorvane, HTTP/2 over TLS", \
     data using 1:4 with linespoints ls 4 title "curl --parallel, HTTP/1.1", \
     data using 1:6 with linespoints ls 5 title "curl --parallel, HTTP/2 over TLS"

set title "Wall time / latency limit"
set ylabel "ratio"
unset logscale y
set ytics auto
set yrange [0.9:*]
set key off
plot 1 with lines ls 1 notitle, \
     data using 1:($3/$2) with linespoints ls 2, \
     data using 1:($5/$2) with linespoints ls 3, \
     data using 1:($4/$2) with linespoints ls 4, \
     data using 1:($6/$2) with linespoints ls 5
unset multiplot
