#include "jobs/fejlec.h"
