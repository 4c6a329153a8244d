#include "app/app.h"

namespace varkonda {

void App::_folyamat_ui() {}
void App::_megszakit() {}
void App::_log(const QString&) {}
void App::_varj_folyamat() {}
void App::_munka_indit(const QString&, const QString&, std::function<void(CitromailKliens&, UzenetSor&, const Esemeny&)>) {}

} // namespace varkonda
