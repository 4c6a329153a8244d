// The user's abort request as it reaches code that waits: a network request, a pause.
#pragma once

#include <exception>
#include <functional>

namespace varkonda {

// Thrown where an abort request cut a wait short. It is not a failure: nothing catches it
// as one, and it carries no text for the user.
class Megszakitva : public std::exception {
public:
    const char* what() const noexcept override { return "Megszakítva."; }
};

// Asked at least every tenth of a second while something waits; true: stop waiting.
using Megszakito = std::function<bool()>;

} // namespace varkonda
