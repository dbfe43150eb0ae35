#include "collector/CrashReportForm.h"
#include "server/operator/CrashIntake.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    // Any body at all is read without harm.
    qsizetype length = 0;
    for (const auto &[key, value] : CrashIntake::parseForm(bytes))
        length += key.size() + value.size();
    if (length > bytes.size() * 2)
        __builtin_trap();

    // The intake's own reader keeps every field within its bound.
    QString error;
    if (const auto form = CrashIntake::readCrashForm(bytes, &error)) {
        if (form->log.size() > CrashIntake::maximumLogBytes + 64 || form->desc.size() > CrashIntake::maximumDescBytes)
            __builtin_trap();
    }

    // Whatever the collector writes, the intake reads back unchanged: the input split at its first
    // NUL into a description and a log.
    const qsizetype split = bytes.indexOf('\0');
    const QString desc = QString::fromUtf8(split < 0 ? bytes : bytes.left(split));
    const QString log = split < 0 ? QString() : QString::fromUtf8(bytes.mid(split + 1));
    const CrashReportFields fields { { QStringLiteral("email"), QString() }, { QStringLiteral("desc"), desc },
        { QStringLiteral("log"), log } };
    const QByteArray form = CrashReportForm::formText(fields);
    for (const char c : form) {
        if (static_cast<unsigned char>(c) >= 0x80)
            __builtin_trap();
    }
    if (CrashIntake::parseForm(form) != fields)
        __builtin_trap();
    return 0;
}
