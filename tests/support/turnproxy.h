#pragma once

#include <QProcess>
#include <QString>

namespace testing {

// The proxy of turnproxy.py, which forwards connections to a server and counts the client's
// turns: one per round trip of a client that waits for every answer before it asks again. The
// test that includes this is built with TURN_PROXY_SCRIPT naming the script.
class TurnProxy
{
public:
    explicit TurnProxy(const QString &serverPort)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("python3"), {QStringLiteral(TURN_PROXY_SCRIPT), serverPort});
        m_port = answer().toInt();
    }
    ~TurnProxy()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }
    TurnProxy(const TurnProxy &) = delete;
    TurnProxy &operator=(const TurnProxy &) = delete;

    int port() const { return m_port; }
    // The turns so far; with idle, once every connection has closed.
    int turns(bool idle = false)
    {
        m_process.write(idle ? "idle\n" : "count\n");
        return answer().toInt();
    }

private:
    QString answer()
    {
        while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
        }
        return QString::fromLatin1(m_process.readLine().trimmed());
    }
    QProcess m_process;
    int m_port = 0;
};

} // namespace testing
