/*
 * Keeps a label showing one dataset field: the link turns each dataset notification into
 * refresh(), which the setters also call, and refresh() looks the field up again and formats its
 * text anew.
 */
#include "dbtext.h"

#include "db/dataset.h"
#include "db/datasource.h"
#include "db/field.h"

namespace ui {

class TDBText::FieldLink : public db::TDataLink
{
public:
    explicit FieldLink(TDBText *text) : m_text(text) {}
    void activeChanged(bool) override { m_text->refresh(); }
    void dataSetChanged() override { m_text->refresh(); }
    void dataSetScrolled(int) override { m_text->refresh(); }
    bool showsField(const db::TField *field) const override
    {
        return field->fieldName().compare(m_text->dataField(), Qt::CaseInsensitive) == 0;
    }

private:
    TDBText *m_text;
};

TDBText::TDBText(QWidget *parent)
    : TCustomLabel(parent, false), m_link(std::make_unique<FieldLink>(this))
{
}

// Defaulted here, where FieldLink is complete, because unique_ptr needs the full type to delete
// it.
TDBText::~TDBText() = default;

db::TDataSource *TDBText::dataSource() const
{
    return m_link->dataSource();
}

void TDBText::setDataSource(db::TDataSource *source)
{
    m_link->setDataSource(source);
    refresh();
}

void TDBText::setDataField(const QString &name)
{
    m_dataField = name;
    refresh();
}

db::TField *TDBText::field() const
{
    // Looked up on each call, so no field pointer is kept across a close or reopen of the dataset.
    return m_link->isActive() ? m_link->dataSet()->findField(m_dataField) : nullptr;
}

void TDBText::refresh()
{
    const db::TField *shown = field();
    setDisplayText(shown ? shown->displayText() : QString());
}

} // namespace ui
