#pragma once

#include "label.h"

#include <memory>

// datasource.h needs the complete dataset class for its inline accessor.
#include "db/dataset.h"
#include "db/datasource.h"

namespace db {
class TField;
} // namespace db

namespace ui {

// A data-aware text: shows the display text of one field of a data source's dataset in the
// current row. The text is empty while the dataset is closed, when the field does not exist
// or the value is null. It is formatted when the data changes and kept until the next change.
// Not auto-sized unless AutoSize is set.
class TDBText : public TCustomLabel
{
    Q_OBJECT
    Q_PROPERTY(db::TDataSource *DataSource READ dataSource WRITE setDataSource)
    Q_PROPERTY(QString DataField READ dataField WRITE setDataField)
public:
    Q_INVOKABLE explicit TDBText(QWidget *parent = nullptr);
    ~TDBText() override;

    db::TDataSource *dataSource() const;
    // Attaches to a data source (nullptr detaches); the text follows its dataset.
    void setDataSource(db::TDataSource *source);
    QString dataField() const { return m_dataField; }
    // Names the field to show (ignoring case).
    void setDataField(const QString &name);
    // The field shown; nullptr when the dataset is closed or has no field of that name.
    db::TField *field() const;

private:
    class FieldLink;
    void refresh();

    std::unique_ptr<FieldLink> m_link;
    QString m_dataField;
};

} // namespace ui
