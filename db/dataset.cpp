#include "dataset.h"

#include "datasource.h"
#include "exception.h"
#include "field.h"

using namespace Qt::Literals::StringLiterals;

namespace db {

using Direction = engine::Table::Direction;

// Walks the member list itself, so a callback must not attach or detach a data source while it
// runs.
template <typename Notify> void TDataSet::notifyLinks(const Notify &notify)
{
    for (TDataSource *source : std::as_const(m_dataSources))
        source->notify(notify);
}

TDataSet::TDataSet(QObject *parent) : QObject(parent) {}

TDataSet::~TDataSet()
{
    // The cursor was built on the table and goes before it. The loops below walk copies, so that
    // sources and fields can leave the member lists as they are detached.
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
    // While the dataset is loading, the wish to open is only remembered; loaded() carries it out.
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
    // A table that cannot be bound to the fields is released again, so a failed open leaves no
    // half-open dataset behind.
    try {
        m_table = openTable();
        bindFields();
        // Another user may change the table's columns while it is open.
        m_table->setColumnsCheck([this] { bindFields(); });
    } catch (...) {
        m_table.reset();
        tableClosed();
        throw;
    }
    m_cursor.emplace(*m_table);
    m_rows.clear();
    // This comes before first(), so that the first rows are already read without the columns
    // nobody shows. The links hear that the dataset is active before any row is held; first() then
    // announces the rows.
    chooseUnreadColumns();
    setState(DataSetState::Browse);
    notifyLinks([](TDataLink *link) { link->activeChanged(true); });
    first();
}

void TDataSet::close()
{
    if (!isActive())
        return;
    m_cursor.reset();
    m_table.reset();
    tableClosed();
    m_rows.clear();
    m_unread.clear();
    m_bof = m_eof = m_modified = m_readAgain = false;
    m_recNo = -1;
    setState(DataSetState::Inactive);
    notifyLinks([](TDataLink *link) { link->activeChanged(false); });
}

void TDataSet::raiseClosed() const
{
    throw EDatabaseError::forComponent(this,
                                       u"Cannot perform this operation on a closed dataset"_s);
}

void TDataSet::checkActive() const
{
    if (!isActive())
        raiseClosed();
}

bool TDataSet::canModify() const
{
    return m_table && !m_table->isReadOnly();
}

void TDataSet::checkCanModify() const
{
    checkActive();
    if (!canModify())
        throw EDatabaseError::forComponent(this, u"Cannot modify a read-only dataset"_s);
}

// Selects the columns in the order of m_fields, so that a field's m_column is also the index of
// its value in each record. All fields are checked before the selection is set: a missing or
// mismatched column throws and leaves the previous selection in place.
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

// Fields nobody shows

void TDataSet::chooseUnreadColumns()
{
    const auto shown = [this](const TField *field) {
        for (const TDataSource *source : std::as_const(m_dataSources)) {
            for (const TDataLink *link : source->links()) {
                if (link->showsField(field))
                    return true;
            }
        }
        return false;
    };
    // One flag per field, true for a field no link shows. With four fields and only the third
    // hidden the list is false, false, true, false; when every field is shown m_unread is empty,
    // which stands for reading everything.
    QList<bool> unread;
    for (const TField *field : std::as_const(m_fields))
        unread.append(!shown(field));
    m_unread = unread.contains(true) ? unread : QList<bool>();
    m_table->setUnreadColumns(m_unread);
}

void TDataSet::readColumn(qsizetype column)
{
    // m_unread must not be empty here, since it is indexed by the field's column.
    QList<bool> unread = m_unread;
    unread[column] = false;
    readColumns(unread.contains(true) ? unread : QList<bool>());
}

void TDataSet::readEveryColumn()
{
    if (!m_unread.isEmpty())
        readColumns({});
}

void TDataSet::readColumns(const QList<bool> &unread)
{
    // The rows held keep the values they were read with and gain those left out, as they are
    // stored now; a row that is gone since has them null. They are all read before anything
    // changes, so that a failed read leaves the dataset as it was.
    QList<qsizetype> incomplete;
    // stored runs parallel to incomplete: entry i holds the fresh values of the row whose index is
    // incomplete[i], or nothing when that row is gone.
    QList<std::optional<engine::Record>> stored;
    for (int row = 0; row < m_rows.size(); ++row) {
        if (m_rows.at(row).isComplete())
            continue;
        incomplete.append(row);
        stored.append(engineCall([&] { return m_table->readAgain(m_rows.at(row)); }));
    }
    m_table->setUnreadColumns(unread);
    m_unread = unread;
    for (qsizetype i = 0; i < incomplete.size(); ++i) {
        engine::Record &row = m_rows.at(int(incomplete.at(i)));
        // Setting a value makes the row hold its values itself, and so read, all of them.
        QList<qsizetype> leftOut;
        for (qsizetype column = 0; column < row.valueCount(); ++column) {
            if (!row.isRead(column))
                leftOut.append(column);
        }
        for (qsizetype column : std::as_const(leftOut))
            row.setValue(column, stored.at(i) ? stored.at(i)->value(column) : QVariant());
    }
    // The rows read ahead go, to be read again with the fields now read.
    m_cursor->toStart();
}

// Moving and reading

QList<engine::Record> TDataSet::readRows(const engine::Key &from, Direction direction,
                                         bool inclusive, int count)
{
    return engineCall([&] { return m_table->records(from, direction, inclusive, count); });
}

std::optional<engine::Record> TDataSet::readAfterRows()
{
    // In a walk the cursor already stands after the last row held and keeps what it read
    // ahead; after any other move it is placed there first.
    if (m_rows.isEmpty())
        m_cursor->toStart();
    else if (!m_cursor->isAfter(m_rows.last()))
        m_cursor->toAfter(m_rows.last().key());
    return engineCall([this] { return m_cursor->next(); });
}

void TDataSet::fillRows()
{
    while (!m_rows.isFull()) {
        std::optional<engine::Record> record = readAfterRows();
        if (!record)
            break;
        m_rows.append(std::move(*record));
    }
}

void TDataSet::checkBrowseMode()
{
    checkActive();
    // Only a row being edited or inserted can have input pending in a control: while browsing,
    // a move asks nobody.
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert) {
        notifyLinks([](TDataLink *link) { link->updateData(); });
        if (m_modified)
            post();
        else
            cancel();
    } else {
        readAgainIfStale();
    }
}

void TDataSet::readAgainIfStale()
{
    // What the rows showed could not be read again when an edit was cancelled; a change whose
    // fate the server could not tell may have been stored since.
    if (m_readAgain && !m_rows.isEmpty())
        resync(m_rows.current().key(), m_rows.currentIndex());
}

void TDataSet::first()
{
    checkBrowseMode();
    m_rows.clear();
    m_cursor->toStart();
    fillRows();
    m_bof = true;
    m_eof = m_rows.isEmpty();
    m_recNo = m_rows.isEmpty() ? -1 : 1;
    notifyChanged();
}

void TDataSet::last()
{
    checkBrowseMode();
    // An empty key with Backward reads from the end of the table. Backward reads return the
    // nearest row first, so the list is reversed into table order.
    QList<engine::Record> rows = readRows({}, Direction::Backward, false, m_rows.capacity());
    std::reverse(rows.begin(), rows.end());
    const int current = int(rows.size()) - 1;
    m_rows.assign(std::move(rows), current);
    m_bof = m_rows.isEmpty();
    m_eof = true;
    // The number of the last row is not known without asking the table; -1 leaves that to recNo().
    m_recNo = -1;
    notifyChanged();
}

// Returns how many rows it really moved, as a positive count in both directions. With three rows
// held at full capacity, the last one current and one more in the table, moveBy(2) slides the
// window once, finds nothing on the second step, sets m_eof and returns 1.
int TDataSet::moveBy(int distance)
{
    checkBrowseMode();
    if (distance == 0 || (distance > 0 && m_eof) || (distance < 0 && m_bof))
        return 0;
    const bool forward = distance > 0;
    m_bof = m_eof = false;
    int moved = 0;
    // shift is the net number of rows the window slid, positive towards the end, which lets links
    // scroll what they show. When the window gained a row instead, grew makes them take in the
    // whole window anew.
    int shift = 0;
    bool grew = false;
    for (; distance > 0; --distance, ++moved) {
        if (m_rows.toNext())
            continue;
        std::optional<engine::Record> record = readAfterRows();
        if (!record) {
            m_eof = true;
            break;
        }
        if (m_rows.advanceTo(std::move(*record)))
            ++shift;
        else
            grew = true;
    }
    for (; distance < 0; ++distance, ++moved) {
        if (m_rows.toPrior())
            continue;
        QList<engine::Record> rows =
            m_rows.isEmpty() ? QList<engine::Record>()
                             : readRows(m_rows.first().key(), Direction::Backward, false, 1);
        if (rows.isEmpty()) {
            m_bof = true;
            break;
        }
        if (m_rows.retreatTo(std::move(rows.first())))
            --shift;
        else
            grew = true;
    }
    // A known number moves along with the row; an unknown one stays -1.
    if (m_recNo > 0)
        m_recNo += forward ? moved : -moved;
    if (grew)
        notifyChanged();
    else
        notifyLinks([shift](TDataLink *link) { link->dataSetScrolled(shift); });
    return moved;
}

void TDataSet::resync(const engine::Key &key, int position)
{
    // The current row is the row with that key, or the one after it when it is gone, or the
    // last row when nothing follows; it keeps its place among the shown rows where it can.
    const int capacity = m_rows.capacity();
    m_cursor->toStart();
    QList<engine::Record> after = readRows(key, Direction::Forward, true, capacity);
    const int wanted = after.isEmpty() ? capacity : std::clamp(position, 0, capacity - 1);
    QList<engine::Record> before = readRows(key, Direction::Backward, false, wanted);
    if (!after.isEmpty() && after.size() + before.size() < capacity && before.size() == wanted) {
        const QList<engine::Record> more =
            readRows(before.isEmpty() ? key : before.last().key(), Direction::Backward, false,
                     capacity - int(after.size() + before.size()));
        before += more;
    }
    std::reverse(before.begin(), before.end());
    const int current = after.isEmpty() ? int(before.size()) - 1 : int(before.size());
    m_rows.assign(before + after, current);
    m_bof = m_eof = m_rows.isEmpty();
    m_recNo = -1;
    m_readAgain = false;
    notifyChanged();
}

qint64 TDataSet::recNo()
{
    checkActive();
    if (!numbersRowsCheaply() || m_rows.isEmpty())
        return -1;
    // A new row has no key until it is posted, and so no number of its own yet.
    if (!m_rows.current().hasKey())
        return m_recNo;
    // The number is looked up only when asked for and then kept until a move or resync makes it
    // unknown.
    if (m_recNo < 0 && m_state != DataSetState::Insert)
        m_recNo = engineCall([this] { return m_table->rowNumber(m_rows.current().key()); });
    return m_recNo;
}

void TDataSet::setRecNo(qint64 number)
{
    checkBrowseMode();
    if (!numbersRowsCheaply())
        throw EDatabaseError::forComponent(this, u"The rows of this dataset are not numbered"_s);
    const std::optional<engine::Record> row =
        engineCall([&] { return m_table->recordAt(std::max<qint64>(number, 1)); });
    // Numbers up to 1 go to the first row and numbers past the end to the last.
    if (number <= 1 || !row) {
        number <= 1 ? first() : last();
        return;
    }
    resync(row->key(), m_rows.currentIndex());
    // Set after resync, which resets the number to -1.
    m_recNo = number;
}

qint64 TDataSet::recordCount()
{
    checkActive();
    return engineCall([this] { return m_table->rowCount(); });
}

// Changing rows

engine::Record TDataSet::newRecord() const
{
    return engine::Record({}, QVariantList(m_fields.size()));
}

void TDataSet::edit()
{
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return;
    checkCanModify();
    if (m_rows.isEmpty()) {
        insert();
        return;
    }
    readAgainIfStale();
    readEveryColumn();
    m_original = m_rows.current();
    m_modified = false;
    setState(DataSetState::Edit);
}

void TDataSet::insert()
{
    checkBrowseMode();
    checkCanModify();
    // A row inserted into an empty dataset is its only row, at both of its ends.
    const bool alone = m_rows.isEmpty();
    // The new row takes the place of the current one, which moves behind it. m_recNo is left
    // alone, so the new row shows the number of the row it stands before.
    m_rows.insertAtCurrent(newRecord());
    m_bof = m_eof = alone;
    m_modified = false;
    setState(DataSetState::Insert);
    notifyChanged();
}

void TDataSet::append()
{
    checkBrowseMode();
    checkCanModify();
    const bool alone = m_rows.isEmpty();
    // Reads one row less than the window holds, to leave the last place for the new row.
    QList<engine::Record> rows = readRows({}, Direction::Backward, false, m_rows.capacity() - 1);
    std::reverse(rows.begin(), rows.end());
    rows.append(newRecord());
    const int current = int(rows.size()) - 1;
    m_rows.assign(std::move(rows), current);
    m_recNo = -1;
    m_bof = alone;
    m_eof = true;
    m_modified = false;
    setState(DataSetState::Insert);
    notifyChanged();
}

void TDataSet::post()
{
    checkActive();
    // Input still in a control is collected before m_modified is tested; otherwise a change typed
    // last would be taken for no change.
    notifyLinks([](TDataLink *link) { link->updateData(); });
    if (m_state == DataSetState::Edit && !m_modified) {
        setState(DataSetState::Browse);
        return;
    }
    // If the engine refuses the row, the exception passes before the state changes, so the edit
    // stays open to be corrected or cancelled. The key returned is the row's key as now stored,
    // which differs from the old one when a key field was edited.
    engine::Key key;
    if (m_state == DataSetState::Edit) {
        key = engineCall(
            [this] { return m_table->updateRow(m_original, m_rows.current().values()); });
    } else if (m_state == DataSetState::Insert) {
        key = engineCall([this] { return m_table->insertRow(m_rows.current().values()); });
    } else {
        throw EDatabaseError::forComponent(this, u"Dataset not in edit or insert mode"_s);
    }
    m_modified = false;
    setState(DataSetState::Browse);
    resync(key, m_rows.currentIndex());
}

void TDataSet::cancel()
{
    if (m_state == DataSetState::Edit) {
        m_rows.current() = m_original;
        m_modified = false;
        setState(DataSetState::Browse);
        // Another user may have changed or deleted the row since it was read (a refused post
        // says so): the values brought back are those stored now, so that the edit can be
        // made again over them. Until that read succeeds, the rows are read again before the
        // next move or edit.
        m_readAgain = true;
        resync(m_original.key(), m_rows.currentIndex());
        return;
    }
    if (m_state == DataSetState::Insert) {
        // The row the new one stood before becomes current again; it may have to be read back
        // when the new row pushed it out of the rows held.
        m_rows.removeCurrent();
        fillRows();
        if (!m_rows.isFull() && !m_rows.isEmpty()) {
            QList<engine::Record> rows = readRows(m_rows.first().key(), Direction::Backward, false,
                                                  m_rows.capacity() - m_rows.size());
            std::reverse(rows.begin(), rows.end());
            m_rows.prepend(rows);
        }
        m_rows.keepCurrentWithin();
        m_bof = m_eof = m_rows.isEmpty();
    } else {
        return;
    }
    m_modified = false;
    setState(DataSetState::Browse);
    notifyChanged();
}

void TDataSet::deleteRecord()
{
    checkActive();
    // An inserted row is not stored yet, so deleting it is the same as cancelling it.
    if (m_state == DataSetState::Insert) {
        cancel();
        return;
    }
    if (m_rows.isEmpty())
        throw EDatabaseError::forComponent(this,
                                           u"Cannot perform this operation on an empty dataset"_s);
    checkCanModify();
    readEveryColumn();
    // During an edit the engine gets the row as it was read, not the edited values. It is a copy,
    // because resync replaces the rows held; as the key is gone by then, the following row becomes
    // current, or the last one when none follows.
    const engine::Record row = m_state == DataSetState::Edit ? m_original : m_rows.current();
    engineCall([&] { m_table->deleteRow(row); });
    m_modified = false;
    setState(DataSetState::Browse);
    resync(row.key(), m_rows.currentIndex());
}

// Changes only the row in the window; the table is written by post. Links are told which field
// changed.
void TDataSet::setFieldValue(TField *field, const QVariant &value)
{
    checkActive();
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        throw EDatabaseError::forComponent(this, u"Dataset not in edit or insert mode"_s);
    Q_ASSERT(field->m_column >= 0 && m_fields.at(field->m_column) == field);
    m_rows.current().setValue(field->m_column, value);
    m_modified = true;
    notifyLinks([field](TDataLink *link) { link->recordChanged(field); });
}

// Fields and consumers

TField *TDataSet::findField(const QString &fieldName) const
{
    // Names match without regard to case. No match gives null here, while fieldByName throws.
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
    // A row outside the window or a field of another dataset gives an invalid QVariant, not an
    // error.
    if (row < 0 || row >= m_rows.size() || field->dataSet() != this)
        return {};
    readIfUnread(field->m_column);
    return m_rows.at(row).value(field->m_column);
}

void TDataSet::addField(TField *field)
{
    Q_ASSERT(!isActive());
    field->m_column = m_fields.size();
    m_fields.append(field);
}

void TDataSet::removeField(TField *field)
{
    m_fields.removeOne(field);
    field->m_column = -1;
    // The fields behind the removed one move up, so their indexes are renumbered to keep m_column
    // equal to the position in m_fields.
    for (qsizetype i = 0; i < m_fields.size(); ++i)
        m_fields.at(i)->m_column = i;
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
    // The window takes the largest buffer count among the links, and at least one row, so the
    // current row has a place even without a link.
    int count = 1;
    for (const TDataSource *source : std::as_const(m_dataSources)) {
        for (const TDataLink *link : source->links())
            count = std::max(count, link->bufferCount());
    }
    if (count == m_rows.capacity())
        return;
    // Fewer rows are trimmed at once (see RowWindow); more are read after the last one held,
    // then before the first one when the table ends.
    m_rows.setCapacity(count);
    if (!isActive())
        return;
    // A row being inserted has no key to resync around, so in that state the links are only told
    // of the change.
    if (!m_rows.isEmpty() && !m_rows.isFull() && m_state != DataSetState::Insert)
        resync(m_rows.current().key(), m_rows.currentIndex());
    else
        notifyChanged();
}

void TDataSet::setState(DataSetState state)
{
    // Links hear only of real changes, and m_state already holds the new state when they do.
    if (state == m_state)
        return;
    m_state = state;
    notifyLinks([](TDataLink *link) { link->stateChanged(); });
}

void TDataSet::notifyChanged()
{
    notifyLinks([](TDataLink *link) { link->dataSetChanged(); });
}

} // namespace db
