#pragma once

#include "dataset.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QVarLengthArray>

namespace db {

class TDataSource;
class TField;

// A consumer of a data source, such as a data-aware control. It is told of every change of
// the dataset and asks for as many buffered rows as it shows.
class TDataLink
{
public:
    TDataLink() = default;
    TDataLink(const TDataLink &) = delete;
    TDataLink &operator=(const TDataLink &) = delete;
    virtual ~TDataLink();

    TDataSource *dataSource() const { return m_dataSource; }
    // Attaches the link to a data source (nullptr detaches it).
    void setDataSource(TDataSource *source);
    // The dataset behind the data source; nullptr when there is none.
    TDataSet *dataSet() const;
    // True when the link's dataset is open.
    bool isActive() const;

    // The number of rows the consumer shows; the dataset buffers at least that many.
    int bufferCount() const { return m_bufferCount; }
    void setBufferCount(int count);

    // Called by the dataset.
    virtual void dataSetChanged() {}
    virtual void dataSetScrolled(int distance) { Q_UNUSED(distance); }
    virtual void activeChanged(bool active) { Q_UNUSED(active); }
    virtual void stateChanged() {}
    // A field of the current row was changed (while editing or inserting).
    virtual void recordChanged(TField *field) { Q_UNUSED(field); }
    // The consumer hands over input not yet given to its field (as when a row is left).
    virtual void updateData() {}
    // True when the consumer shows the values of that field. A dataset reads the values of a
    // field that no consumer shows only once they are asked for.
    virtual bool showsField(const TField *field) const
    {
        Q_UNUSED(field);
        return false;
    }

private:
    TDataSource *m_dataSource = nullptr;
    int m_bufferCount = 1;
};

// Connects data-aware controls to a dataset and passes the dataset's notifications on.
class TDataSource : public QObject
{
    Q_OBJECT
    Q_PROPERTY(db::TDataSet *DataSet READ dataSet WRITE setDataSet)
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
    Q_PROPERTY(bool AutoEdit READ autoEdit WRITE setAutoEdit)
public:
    Q_INVOKABLE explicit TDataSource(QObject *parent = nullptr);
    ~TDataSource() override;

    TDataSet *dataSet() const { return m_dataSet; }
    // Connects to a dataset (nullptr disconnects); the links are told of the change.
    void setDataSet(TDataSet *dataSet);
    // A disabled source passes no notifications on.
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    // When true, a change typed into a control puts the dataset into edit mode.
    bool autoEdit() const { return m_autoEdit; }
    void setAutoEdit(bool autoEdit) { m_autoEdit = autoEdit; }

    const QList<TDataLink *> &links() const { return m_links; }

private:
    friend class TDataLink;
    friend class TDataSet;
    void addLink(TDataLink *link);
    void removeLink(TDataLink *link);
    template <typename Notify> void notify(Notify &&notify)
    {
        if (!m_enabled || m_links.isEmpty())
            return;
        // A link may come or go while the links are told; each one there at the start is told,
        // from a copy on the stack (a dataset tells its links at every move). A lone link needs
        // no copy: nobody else can be missed.
        if (m_links.size() == 1) {
            notify(m_links.first());
            return;
        }
        const QVarLengthArray<TDataLink *, 8> links(m_links.begin(), m_links.end());
        for (TDataLink *link : links)
            notify(link);
    }

    QPointer<TDataSet> m_dataSet;
    QList<TDataLink *> m_links;
    bool m_enabled = true;
    bool m_autoEdit = true;
};

} // namespace db
