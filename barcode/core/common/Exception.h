#pragma once

#include <exception>

namespace bcode {

// Exception of the few paths that still throw (the Data Matrix codeword count).
// It owns a private copy of its message.
class Exception : public std::exception {
public:
    explicit Exception(const char* message = nullptr);
    Exception(const Exception& other);
    Exception& operator=(const Exception& other);
    ~Exception() override;

    // The message, or "" when none was given.
    const char* what() const noexcept override;

private:
    char* message_;
};

}  // namespace bcode
