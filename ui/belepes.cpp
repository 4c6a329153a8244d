#include "app/app.h"

namespace varkonda {

void App::kepernyo_belepes() {}
void App::teny_belepes() {}
void App::_varj_belepes() {}

} // namespace varkonda
