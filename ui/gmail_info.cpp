#include "app/app.h"

namespace varkonda {

void App::kepernyo_gmail_info() {}
void App::kepernyo_gmail_futtat() {}

} // namespace varkonda
