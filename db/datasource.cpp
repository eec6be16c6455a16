/*
 * Links consumers to a dataset through a source and keeps both sides' registrations in step. A
 * link registers with its source and the source with its dataset; each link added, removed or
 * resized makes the dataset work out its buffer size again. Links hear activeChanged() when the
 * dataset or the enabled flag changes.
 */
#include "datasource.h"

#include "dataset.h"

namespace db {

TDataLink::~TDataLink()
{
    setDataSource(nullptr);
}

void TDataLink::setDataSource(TDataSource *source)
{
    if (source == m_dataSource)
        return;
    if (m_dataSource)
        m_dataSource->removeLink(this);
    // Set before addLink(), which may call activeChanged() at once; the link must already find its
    // dataset then.
    m_dataSource = source;
    if (m_dataSource)
        m_dataSource->addLink(this);
}

TDataSet *TDataLink::dataSet() const
{
    return m_dataSource ? m_dataSource->dataSet() : nullptr;
}

bool TDataLink::isActive() const
{
    const TDataSet *set = dataSet();
    return set && set->isActive();
}

void TDataLink::setBufferCount(int count)
{
    count = std::max(count, 1);
    if (count == m_bufferCount)
        return;
    m_bufferCount = count;
    if (TDataSet *set = dataSet())
        set->updateBufferCount();
}

TDataSource::TDataSource(QObject *parent) : QObject(parent) {}

TDataSource::~TDataSource()
{
    // Goes first, while the links are still attached, so that an enabled source can tell them the
    // dataset is gone.
    setDataSet(nullptr);
    // A copy, because each setDataSource(nullptr) removes its link from m_links.
    const QList<TDataLink *> links = m_links;
    for (TDataLink *link : links)
        link->setDataSource(nullptr);
}

void TDataSource::setDataSet(TDataSet *dataSet)
{
    if (dataSet == m_dataSet)
        return;
    if (m_dataSet)
        m_dataSet->removeDataSource(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->addDataSource(this);
    notify([this](TDataLink *link) { link->activeChanged(m_dataSet && m_dataSet->isActive()); });
}

void TDataSource::setEnabled(bool enabled)
{
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    const bool active = m_dataSet && m_dataSet->isActive();
    // Told directly, since notify() is silent once m_enabled is false and the links would miss
    // being switched off.
    const QList<TDataLink *> links = m_links;
    for (TDataLink *link : links)
        link->activeChanged(m_enabled && active);
}

void TDataSource::addLink(TDataLink *link)
{
    m_links.append(link);
    if (m_dataSet)
        m_dataSet->updateBufferCount();
    if (m_enabled && m_dataSet && m_dataSet->isActive())
        link->activeChanged(true);
}

void TDataSource::removeLink(TDataLink *link)
{
    m_links.removeOne(link);
    if (m_dataSet)
        m_dataSet->updateBufferCount();
}

} // namespace db
