#include "PortList.h"

#include <QSet>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <utility>

namespace vantor::engine {
namespace {

// The values taken so far, as disjoint closed spans, so that a range walks
// only over the values it adds and skips a covered stretch in one step.
class ValueSpans {
public:
    // The first value >= v that no span holds.
    [[nodiscard]] std::int64_t FirstFreeFrom(std::int64_t v) const {
        auto next = spans_.upper_bound(v);
        if (next != spans_.begin()) {
            const auto& [start, end] = *std::prev(next);
            if (v <= end) {
                return end + 1;
            }
        }
        return v;
    }

    // The last value of the free stretch that starts at the free value v.
    [[nodiscard]] std::int64_t FreeUntil(std::int64_t v) const {
        const auto next = spans_.upper_bound(v);
        return next == spans_.end() ? std::numeric_limits<std::int64_t>::max() : next->first - 1;
    }

    void Add(std::int64_t lo, std::int64_t hi) {
        auto next = spans_.upper_bound(hi + 1);
        while (next != spans_.begin()) {
            auto previous = std::prev(next);
            if (previous->second + 1 < lo) {
                break;
            }
            lo = std::min(lo, previous->first);
            hi = std::max(hi, previous->second);
            next = spans_.erase(previous);
        }
        spans_.emplace(lo, hi);
    }

private:
    std::map<std::int64_t, std::int64_t> spans_;
};

// The value of a digit run, or nothing when it does not fit a 32-bit signed
// integer. Leading zeros are allowed in any number.
std::optional<std::int64_t> ValueOf(const QString& digits) {
    qsizetype first = 0;
    while (first + 1 < digits.size() && digits[first] == u'0') {
        ++first;
    }
    constexpr std::int64_t kLimit = std::numeric_limits<std::int32_t>::max();
    std::int64_t value = 0;
    for (qsizetype i = first; i < digits.size(); ++i) {
        value = value * 10 + (digits[i].unicode() - u'0');
        if (value > kLimit) {
            return std::nullopt;
        }
    }
    return value;
}

class PortListBuilder {
public:
    void AddSingle(const QString& digits) {
        const auto value = ValueOf(digits);
        if (!value || IsFull() || texts_.contains(digits)) {
            return;
        }
        Append(digits, *value);
    }

    void AddRange(const QString& fromDigits, const QString& toDigits) {
        const auto from = ValueOf(fromDigits);
        const auto to = ValueOf(toDigits);
        if (!from || !to) {
            return;
        }
        const std::int64_t lo = std::min(*from, *to);
        const std::int64_t hi = std::max(*from, *to);
        std::int64_t v = values_.FirstFreeFrom(lo);
        while (v <= hi && !IsFull()) {
            const std::int64_t room = kMaxPortListEntries - ports_.size();
            const std::int64_t last = std::min({hi, values_.FreeUntil(v), v + room - 1});
            for (std::int64_t member = v; member <= last; ++member) {
                const QString text = QString::number(member);
                ports_.append(text);
                texts_.insert(text);
            }
            values_.Add(v, last);
            v = values_.FirstFreeFrom(last + 1);
        }
    }

    QStringList Take() { return std::move(ports_); }

private:
    [[nodiscard]] bool IsFull() const { return ports_.size() >= kMaxPortListEntries; }

    void Append(const QString& text, std::int64_t value) {
        ports_.append(text);
        texts_.insert(text);
        values_.Add(value, value);
    }

    QStringList ports_;
    QSet<QString> texts_;
    ValueSpans values_;
};

bool IsDigit(QChar ch) {
    return ch >= u'0' && ch <= u'9';
}

}  // namespace

QStringList ParsePortList(const QString& text) {
    PortListBuilder builder;
    QString digits;
    QString rangeStart;
    const auto endRun = [&] {
        if (rangeStart.isEmpty()) {
            builder.AddSingle(digits);
        } else {
            builder.AddRange(rangeStart, digits);
            rangeStart.clear();
        }
        digits.clear();
    };
    for (const QChar ch : text) {
        if (IsDigit(ch)) {
            digits.append(ch);
        } else if (digits.isEmpty()) {
            continue;
        } else if (ch == u'-') {
            rangeStart = std::exchange(digits, QString());
        } else {
            endRun();
        }
    }
    if (!digits.isEmpty()) {
        endRun();
    }
    return builder.Take();
}

}  // namespace vantor::engine
