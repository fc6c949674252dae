#pragma once
// The process's open-file limit, and the connections it leaves room for.
#include <cstddef>

namespace qv::pager {

// Raises the soft limit on open files to the hard limit, as language runtimes do at
// start: the default soft limit of some systems (256, 1,024) is below what many
// fetches at once need. Left as it is when the system refuses.
void RaiseOpenFileLimit();

// How many connections the network threads may hold open in all (each needs one
// descriptor, and up to two more while it connects: a name lookup's socket pair or a
// second address tried), from the descriptors the limit leaves free now, less a reserve
// for the process's own files. `network_threads` are still to be made.
long ConnectionBudget(size_t network_threads);

}  // namespace qv::pager
