#include "jobs/belso_datum.h"
