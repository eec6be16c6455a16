// The program's AppStream metadata as software centres and Flathub read it.

#include <QFile>
#include <QTest>
#include <QXmlStreamReader>

using namespace Qt::Literals::StringLiterals;

namespace {

// The text of the first element at path ("component/developer/name") in the metadata, or a
// null string when there is none; attribute names the element's attribute to take instead.
QString metainfoText(const QString &path, const QString &attribute = {})
{
    QFile file(QStringLiteral(METAINFO_FILE));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList wanted = path.split(u'/');
    QStringList at;
    QXmlStreamReader xml(&file);
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            at.removeLast();
        } else if (token == QXmlStreamReader::StartElement) {
            at.append(xml.name().toString());
            if (at != wanted)
                continue;
            if (!attribute.isEmpty())
                return xml.attributes().value(attribute).toString();
            return xml.readElementText();
        }
    }
    return {};
}

} // namespace

class tst_Metainfo : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shouldKeepTheSummaryShortEnoughForASoftwareCentre();
    void shouldNameTheDeveloperWithAnId();
};

void tst_Metainfo::shouldKeepTheSummaryShortEnoughForASoftwareCentre()
{
    // Given the summary a software centre shows under the program's name
    const QString summary = metainfoText(u"component/summary"_s);
    QVERIFY(!summary.isEmpty());

    // Then it fits Flathub's 35 characters
    QVERIFY2(summary.size() <= 35, qPrintable(summary));
}

void tst_Metainfo::shouldNameTheDeveloperWithAnId()
{
    // Then the developer is named, under an id that stays when the name changes
    QVERIFY(!metainfoText(u"component/developer"_s, u"id"_s).isEmpty());
    QVERIFY(!metainfoText(u"component/developer/name"_s).isEmpty());
}

QTEST_GUILESS_MAIN(tst_Metainfo)
#include "tst_metainfo.moc"
