#pragma once

#include <QString>
#include <stdexcept>

// Errors the download side raises; each names its class, which the download job reports with
// the message.
class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    virtual const char* ClassName() const { return "Exception"; }
};

class ERangeError final : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "ERangeError"; }
};

class EHttpException final : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "EHttpException"; }
};

class EFCreateError final : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "EFCreateError"; }
};

class EFOpenError final : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "EFOpenError"; }
};

class EWriteError final : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "EWriteError"; }
};

// A state file that does not describe a download that can be resumed.
class EStateFileError final : public Exception {
public:
    using Exception::Exception;
    const char* ClassName() const override { return "EStateFileError"; }
};

// "Class: message" of a caught error, as the logs show it; "Exception" for foreign ones.
inline QString DescribeError(const std::exception& Error) {
    const auto* Known = dynamic_cast<const Exception*>(&Error);
    return QLatin1String(Known ? Known->ClassName() : "Exception") + QStringLiteral(": ") +
           QString::fromLocal8Bit(Error.what());
}
