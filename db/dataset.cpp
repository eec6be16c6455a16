#include "dataset.h"

#include "datasource.h"
#include "exception.h"
#include "field.h"

using namespace Qt::Literals::StringLiterals;

namespace db {

TDataSet::TDataSet(QObject *parent) : QObject(parent) {}

TDataSet::~TDataSet()
{
    m_cursor.reset();
    m_table.reset();
    const QList<TDataSource *> sources = m_dataSources;
    for (TDataSource *source : sources)
        source->setDataSet(nullptr);
    const QList<TField *> fields = m_fields;
    for (TField *field : fields)
        field->setDataSet(nullptr);
}

void TDataSet::setActive(bool active)
{
    if (m_loading) {
        m_activeWhenLoaded = active;
        return;
    }
    if (active)
        open();
    else
        close();
}

void TDataSet::loaded()
{
    m_loading = false;
    if (m_activeWhenLoaded)
        open();
}

void TDataSet::open()
{
    if (isActive())
        return;
    try {
        m_table = openTable();
        bindFields();
    } catch (...) {
        m_table.reset();
        tableClosed();
        throw;
    }
    m_cursor.emplace(*m_table);
    m_buffer.clear();
    m_active = 0;
    setState(DataSetState::Browse);
    notifyActive(true);
    first();
}

void TDataSet::close()
{
    if (!isActive())
        return;
    m_cursor.reset();
    m_table.reset();
    tableClosed();
    m_buffer.clear();
    m_active = 0;
    m_bof = m_eof = false;
    setState(DataSetState::Inactive);
    notifyActive(false);
}

void TDataSet::raiseClosed() const
{
    throw EDatabaseError::forComponent(this,
                                       u"Cannot perform this operation on a closed dataset"_s);
}

void TDataSet::bindFields()
{
    engine::Table &table = *m_table;
    QStringList columns;
    for (const TField *field : std::as_const(m_fields)) {
        const std::optional<engine::Column> column = table.column(field->fieldName());
        if (!column)
            throw EDatabaseError::forComponent(this,
                                               u"Field '%1' not found"_s.arg(field->fieldName()));
        if (!field->acceptsKind(column->kind)) {
            throw EDatabaseError::forComponent(
                this, u"Type mismatch for field '%1', expecting: %2 actual: %3"_s.arg(
                          field->fieldName(), engine::fieldKindName(field->kind()),
                          engine::fieldKindName(column->kind)));
        }
        columns.append(column->name);
    }
    table.setSelectedColumns(columns);
}

void TDataSet::checkBrowseMode()
{
    if (!isActive())
        raiseClosed();
    for (TDataSource *source : std::as_const(m_dataSources))
        source->notify([](TDataLink *link) { link->updateData(); });
}

void TDataSet::fillBuffer()
{
    while (m_buffer.size() < m_bufferCount) {
        std::optional<engine::Record> record = engineCall([this] { return m_cursor->next(); });
        if (!record)
            break;
        m_buffer.append(std::move(*record));
    }
}

void TDataSet::first()
{
    checkBrowseMode();
    m_buffer.clear();
    m_active = 0;
    engineCall([this] { m_cursor->toStart(); });
    fillBuffer();
    m_bof = true;
    m_eof = m_buffer.isEmpty();
    notifyChanged();
}

void TDataSet::next()
{
    checkBrowseMode();
    if (m_eof)
        return;
    m_bof = false;
    if (m_active < m_buffer.size() - 1) {
        ++m_active;
        notifyScrolled(0);
        return;
    }
    // The cursor may stand elsewhere (when the buffer shrank), so it is placed after the last
    // buffered row first; in a walk it already stands there and keeps what it read ahead.
    if (!m_cursor->isAfter(m_buffer.last().key))
        m_cursor->toAfter(m_buffer.last().key);
    std::optional<engine::Record> record = engineCall([this] { return m_cursor->next(); });
    if (!record) {
        m_eof = true;
        notifyScrolled(0);
        return;
    }
    m_buffer.append(std::move(*record));
    if (m_buffer.size() > m_bufferCount) {
        m_buffer.removeFirst();
        m_active = int(m_buffer.size()) - 1;
        notifyScrolled(1);
    } else {
        m_active = int(m_buffer.size()) - 1;
        notifyChanged();
    }
}

qint64 TDataSet::recordCount()
{
    if (!isActive())
        raiseClosed();
    return engineCall([this] { return m_table->rowCount(); });
}

TField *TDataSet::findField(const QString &fieldName) const
{
    for (TField *field : m_fields) {
        if (field->fieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return field;
    }
    return nullptr;
}

TField *TDataSet::fieldByName(const QString &fieldName) const
{
    if (TField *field = findField(fieldName))
        return field;
    throw EDatabaseError::forComponent(this, u"Field '%1' not found"_s.arg(fieldName));
}

QVariant TDataSet::bufferedValue(int row, const TField *field) const
{
    const qsizetype column = m_fields.indexOf(const_cast<TField *>(field));
    if (row < 0 || row >= m_buffer.size() || column < 0)
        return {};
    const QVariantList &values = m_buffer.at(row).values;
    return column < values.size() ? values.at(column) : QVariant();
}

void TDataSet::addField(TField *field)
{
    Q_ASSERT(!isActive());
    m_fields.append(field);
}

void TDataSet::removeField(TField *field)
{
    m_fields.removeOne(field);
}

void TDataSet::addDataSource(TDataSource *source)
{
    m_dataSources.append(source);
    updateBufferCount();
}

void TDataSet::removeDataSource(TDataSource *source)
{
    m_dataSources.removeOne(source);
    updateBufferCount();
}

void TDataSet::updateBufferCount()
{
    int count = 1;
    for (const TDataSource *source : std::as_const(m_dataSources)) {
        for (const TDataLink *link : source->links())
            count = std::max(count, link->bufferCount());
    }
    if (count == m_bufferCount)
        return;
    m_bufferCount = count;
    if (!isActive())
        return;
    // A smaller buffer drops rows from the bottom, then from the top when the current row
    // would go; a larger one reads further rows after the last one held.
    while (m_buffer.size() > m_bufferCount) {
        if (m_active < m_buffer.size() - 1) {
            m_buffer.removeLast();
        } else {
            m_buffer.removeFirst();
            --m_active;
        }
    }
    if (m_buffer.size() < m_bufferCount && !m_buffer.isEmpty()) {
        engineCall([this] { m_cursor->toAfter(m_buffer.last().key); });
        fillBuffer();
    }
    notifyChanged();
}

void TDataSet::setState(DataSetState state)
{
    if (state == m_state)
        return;
    m_state = state;
    for (TDataSource *source : std::as_const(m_dataSources))
        source->notify([](TDataLink *link) { link->stateChanged(); });
}

void TDataSet::notifyChanged()
{
    for (TDataSource *source : std::as_const(m_dataSources))
        source->notify([](TDataLink *link) { link->dataSetChanged(); });
}

void TDataSet::notifyScrolled(int distance)
{
    for (TDataSource *source : std::as_const(m_dataSources))
        source->notify([distance](TDataLink *link) { link->dataSetScrolled(distance); });
}

void TDataSet::notifyActive(bool active)
{
    for (TDataSource *source : std::as_const(m_dataSources))
        source->notify([active](TDataLink *link) { link->activeChanged(active); });
}

} // namespace db
