/*
 * Splits CSV text in a single pass, one character at a time, with a flag telling whether the
 * current character lies inside quotes.
 */
#include "csv.h"

#include <utility>

namespace engine {

QList<QStringList> parseCsv(const QString &text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoted = false;
    bool anything = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            // A doubled quote inside quotes stands for one, so "a""b" gives a"b; the extra
            // increment skips the second.
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                field.append(c);
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field.append(c);
            }
            continue;
        }
        anything = true;
        if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row.append(std::exchange(field, {}));
        } else if (c == u'\n') {
            row.append(std::exchange(field, {}));
            rows.append(std::exchange(row, {}));
            anything = false;
        } else if (c != u'\r') {
            field.append(c);
        }
    }
    // Text without a final line break still yields its last row; after a break, nothing is pending
    // and no empty row is added.
    if (anything || !field.isEmpty()) {
        row.append(field);
        rows.append(row);
    }
    return rows;
}

} // namespace engine
