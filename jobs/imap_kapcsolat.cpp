#include "jobs/imap_kapcsolat.h"
