#pragma once
// The run tests' deadlines now serve every test folder.
#include "support/deadline.h"
