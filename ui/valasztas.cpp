#include "app/app.h"

namespace varkonda {

void App::kepernyo_valasztas() {}
void App::kepernyo_zip() {}

} // namespace varkonda
