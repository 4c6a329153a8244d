// The end-to-end tests' shared fixture and helpers live with the rest of the test support.
#pragma once

#include "support/e2e_kozos.h"
