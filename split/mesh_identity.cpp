/*
 * Makes the identity by which a mesh is recognised in a later run. readIdentity takes the file's
 * stamp, fingerprints the bytes, takes the stamp again and passes both to identityOf. The time
 * goes through the platform's stampTimeText, which brings it to nanoseconds since 1970 for
 * utcTimeText to spell out.
 */
#include "split/mesh_identity.h"

#include <cstdio>

namespace quarnel::split {

MeshIdentity identityOf(const tiles::FileStamp& stamp, const tiles::MeshFingerprint& fingerprint)
{
    return {fingerprint.size, stampTimeText(stamp.modified), fingerprint.text()};
}

std::optional<MeshIdentity> readIdentity(std::FILE* file)
{
    const tiles::FileStamp before = tiles::openFileStamp(file);
    const std::optional<tiles::MeshFingerprint> fingerprint = tiles::fingerprintOf(file);
    // The second stamp shows a change during the read, and the size test a read that covered more
    // or less than the stamped size.
    if (!fingerprint || !tiles::openFileStamp(file).sameContentAs(before) ||
        static_cast<std::int64_t>(fingerprint->size) != before.size)
        return std::nullopt;
    return identityOf(before, *fingerprint);
}

std::string utcTimeText(std::int64_t nanoseconds)
{
    constexpr std::int64_t kPerSecond = 1000000000;
    // Division truncates toward zero, so negative remainders are moved up: -1 ns becomes second -1
    // with fraction 999999999, then day -1 with 86399 seconds, giving
    // 1969-12-31T23:59:59.999999999Z.
    std::int64_t seconds = nanoseconds / kPerSecond;
    std::int64_t fraction = nanoseconds % kPerSecond;
    if (fraction < 0) {
        fraction += kPerSecond;
        --seconds;
    }
    std::int64_t days = seconds / 86400;
    std::int64_t inDay = seconds % 86400;
    if (inDay < 0) {
        inDay += 86400;
        --days;
    }
    // The civil date of a day count, in the proleptic Gregorian calendar
    // (eras of 400 years from 0000-03-01).
    const std::int64_t z = days + 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Years run from March here, so a leap day comes last. For 1970-01-01 dayOfYear is 306,
    // monthFromMarch 10 and day 1; month becomes 1 and the year goes up from 1969 to 1970.
    const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const std::int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%09lldZ",
                  static_cast<long long>(year), static_cast<long long>(month),
                  static_cast<long long>(day), static_cast<long long>(inDay / 3600),
                  static_cast<long long>(inDay / 60 % 60), static_cast<long long>(inDay % 60),
                  static_cast<long long>(fraction));
    return text;
}

} // namespace quarnel::split
