#include "app/app.h"

namespace varkonda {

void App::tamogatas_ablak() {}

} // namespace varkonda
