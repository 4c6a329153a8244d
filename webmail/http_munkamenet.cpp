#include "webmail/http_munkamenet.h"

namespace varkonda {
struct HttpMunkamenet::Belso {};
HttpMunkamenet::HttpMunkamenet(const QString&) {}
HttpMunkamenet::~HttpMunkamenet() = default;
} // namespace varkonda
