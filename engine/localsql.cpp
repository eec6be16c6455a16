/*
 * Rewrites the text of a SELECT before the database gets it, without a full parser. One scan
 * splits the select list into spans of the text, and both rewrites build on it: the constructor
 * adds an alias after each bare aggregate, and withTableName() looks for the table name where the
 * last span ends. Text that does not fit the expected shape is left as it was.
 */
#include "localsql.h"

#include <QRegularExpression>

using namespace Qt::Literals::StringLiterals;

namespace engine {

namespace {

// Offsets into the statement, with end exclusive. In "SELECT a, SUM(b) FROM t" the items are 7 to
// 8 and 9 to 17, blanks included, and 17 is where FROM begins.
struct Span
{
    qsizetype begin;
    qsizetype end;
};

// The select items of a SELECT statement as spans of its text, split at the commas outside
// parentheses and quotes; nothing when the statement is not a plain SELECT ... FROM.
QList<Span> selectItems(const QString &sql)
{
    static const QRegularExpression head(u"^\\s*SELECT\\s+((DISTINCT|ALL)\\s+)?"_s,
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch start = head.match(sql);
    if (!start.hasMatch())
        return {};
    QList<Span> items;
    qsizetype itemStart = start.capturedEnd();
    int depth = 0;
    // The character that closes the quoted stretch being read, null outside quotes. A doubled
    // quote, as in 'it''s', closes and reopens at once, so the scan stays right.
    QChar quote;
    for (qsizetype i = itemStart; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"' || c == u'`' || c == u'[') {
            quote = c == u'[' ? QChar(u']') : c;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            --depth;
        } else if (depth == 0 && c == u',') {
            items.append({itemStart, i});
            itemStart = i + 1;
        } else if (depth == 0 && (i == 0 || sql.at(i - 1).isSpace() || sql.at(i - 1) == u')') &&
                   sql.mid(i, 4).compare(u"FROM"_s, Qt::CaseInsensitive) == 0 &&
                   (i + 4 == sql.size() || !sql.at(i + 4).isLetterOrNumber())) {
            // Only a FROM outside parentheses ends the list, so one inside a subquery or
            // EXTRACT(YEAR FROM d) is passed over. The tests on both sides keep names such as
            // valid_from or fromage from matching.
            items.append({itemStart, i});
            return items;
        }
    }
    // Without a FROM the last item runs to the end of the text.
    items.append({itemStart, sql.size()});
    return items;
}

} // namespace

QString LocalSql::aggregateName(const QString &item, FieldKind *kind)
{
    static const QRegularExpression call(u"^\\s*(SUM|AVG|MIN|MAX|COUNT)\\s*\\((.*)\\)\\s*$"_s,
                                         QRegularExpression::CaseInsensitiveOption |
                                             QRegularExpression::DotMatchesEverythingOption);
    const QRegularExpressionMatch m = call.match(item);
    if (!m.hasMatch())
        return {};
    // The whole item must be the one call: "SUM(a) + SUM(b)" is not an aggregate of its own.
    const QString argument = m.captured(2);
    int depth = 0;
    for (const QChar c : argument) {
        // The pattern takes everything up to the last parenthesis, so "SUM(a) + SUM(b)" captures
        // "a) + SUM(b", whose first parenthesis brings the depth to -1.
        depth += c == u'(' ? 1 : c == u')' ? -1 : 0;
        if (depth < 0)
            return {};
    }
    const QString function = m.captured(1).toUpper();
    // Written only for an aggregate; otherwise the caller's value stays, which is why the
    // constructor presets Unknown.
    if (kind) {
        *kind = function == u"SUM"_s || function == u"AVG"_s ? FieldKind::Float
                : function == u"COUNT"_s                     ? FieldKind::LargeInt
                                                             : FieldKind::Unknown;
    }
    return function + u" OF "_s + argument.trimmed();
}

QString LocalSql::withTableName(const QString &statement,
                                const std::function<QString(const QString &)> &spell)
{
    const QList<Span> items = selectItems(statement);
    if (items.isEmpty())
        return statement;
    // The select list ends where FROM begins.
    const qsizetype from = items.last().end;
    // Fails when the scan met no FROM, since the last span then ends with the text.
    if (statement.mid(from, 4).compare(u"FROM"_s, Qt::CaseInsensitive) != 0)
        return statement;
    // What follows the name must be a blank, a semicolon, a closing parenthesis, a comma or the
    // end, so a qualified name such as a.country is left alone.
    static const QRegularExpression name(u"\\s+([A-Za-z_][A-Za-z0-9_$]*)(?=\\s|;|\\)|,|$)"_s);
    // Anchored right after FROM; a free search could pick up a later word of the statement
    // instead.
    const QRegularExpressionMatch m =
        name.match(statement, from + 4, QRegularExpression::NormalMatch,
                   QRegularExpression::AnchorAtOffsetMatchOption);
    if (!m.hasMatch())
        return statement;
    const QString spelt = spell(m.captured(1));
    if (spelt.isEmpty())
        return statement;
    QString changed = statement;
    changed.replace(m.capturedStart(1), m.capturedLength(1), spelt);
    return changed;
}

LocalSql::LocalSql(const QString &statement, const std::function<QString(const QString &)> &quote)
    : m_statement(statement)
{
    const QList<Span> items = selectItems(statement);
    // Working from the end keeps the earlier spans valid while names are added.
    for (qsizetype i = items.size() - 1; i >= 0; --i) {
        const Span span = items.at(i);
        FieldKind kind = FieldKind::Unknown;
        const QString item = statement.mid(span.begin, span.end - span.begin);
        const QString name = aggregateName(item, &kind);
        // Prepending undoes the backward walk, so both lists keep the order of the select list,
        // one element per item.
        m_names.prepend(name);
        m_kinds.prepend(kind);
        if (!name.isEmpty()) {
            qsizetype lead = 0;
            while (item.at(lead).isSpace())
                ++lead;
            // The alias goes straight after the item's last visible character: for " SUM(b) " at 9
            // that is 9 + 1 + 6 = 16, before the blank that precedes FROM.
            const qsizetype end = span.begin + lead + item.trimmed().size();
            m_statement.insert(end, u" AS "_s + quote(name));
        }
    }
}

} // namespace engine
