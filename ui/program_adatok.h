// The program's own facts that its screens show or link to: the version, the maker, and the
// pages the user is sent to.
#pragma once

namespace varkonda {

inline constexpr char VERZIO[] = "1.1";
inline constexpr char VERZIO_DATUM[] = "2026-07-24";
inline constexpr char KESZITO[] = "VELDURA";
inline constexpr char KETLEPCSOS_URL[] = "https://myaccount.google.com/signinoptions/two-step-verification";
inline constexpr char APPJELSZO_URL[] = "https://myaccount.google.com/apppasswords";
inline constexpr char TAMOGATAS_URL[] = "https://ko-fi.com/veldura";

} // namespace varkonda
