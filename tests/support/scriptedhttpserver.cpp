/*
 * Serves scripted HTTP replies from a loopback socket: the constructor binds and starts an accept
 * thread, each accepted connection gets its own thread that reads the request head, picks the
 * path's next reply under the shared mutex and sends it as its fields say. Routes, received heads,
 * connection threads and open sockets all sit behind that one mutex, and m_stopping ends every
 * wait. The destructor's order matters: accepting stops first, then open sockets are shut down,
 * then the connection threads are joined.
 */
#include "tests/support/scriptedhttpserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <stdexcept>

CScriptedHttpServer::Reply CScriptedHttpServer::Ok(const QByteArray& body, qint64 bodySize)
{
    // A negative bodySize announces the body's own size; otherwise it announces bodySize and Serve
    // repeats the body up to it: body 100 bytes, bodySize 250 gives Content-Length 250 and the
    // body sent 100, 100, then 50 bytes.
    const qint64 length = bodySize < 0 ? body.size() : bodySize;
    return Reply{.head = "HTTP/1.1 200 OK\r\nContent-Type: video/x-flv\r\nContent-Length: " +
                         QByteArray::number(length) + "\r\nConnection: close\r\n\r\n",
                 .body = body,
                 .bodySize = bodySize};
}

CScriptedHttpServer::Reply CScriptedHttpServer::Html(const QByteArray& page)
{
    return Reply{.head = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
                         "Content-Length: " +
                         QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n",
                 .body = page};
}

CScriptedHttpServer::Reply CScriptedHttpServer::WithoutLength(const QByteArray& body)
{
    // With Connection: close and no length, the client learns the body ended when Serve shuts the
    // socket for writing.
    return Reply{.head =
                     "HTTP/1.1 200 OK\r\nContent-Type: video/x-flv\r\nConnection: close\r\n\r\n",
                 .body = body};
}

CScriptedHttpServer::Reply CScriptedHttpServer::Status(int code, const QByteArray& reason,
                                                       const QByteArray& body)
{
    return Reply{.head = "HTTP/1.1 " + QByteArray::number(code) + ' ' + reason +
                         "\r\nContent-Type: text/html\r\nContent-Length: " +
                         QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n",
                 .body = body};
}

CScriptedHttpServer::Reply CScriptedHttpServer::Redirect(const QByteArray& location)
{
    // The literal Content-Length 5 in the head matches these five bytes.
    const QByteArray body = "moved";
    return Reply{.head = "HTTP/1.1 302 Found\r\nLocation: " + location +
                         "\r\nContent-Length: 5\r\nConnection: close\r\n\r\n",
                 .body = body};
}

CScriptedHttpServer::Reply CScriptedHttpServer::Partial(const QByteArray& whole, qint64 from)
{
    // For whole of 1000 bytes and from 400: "Content-Range: bytes 400-999/1000", Content-Length
    // 600 and the last 600 bytes as the body.
    const qint64 size = whole.size();
    return Reply{.head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " +
                         QByteArray::number(from) + '-' + QByteArray::number(size - 1) + '/' +
                         QByteArray::number(size) + "\r\nContent-Length: " +
                         QByteArray::number(size - from) + "\r\nConnection: close\r\n\r\n",
                 .body = whole.mid(from)};
}

CScriptedHttpServer::Reply CScriptedHttpServer::WithHeader(Reply reply, const QByteArray& line)
{
    // The builders above end their head with the only blank line, so the new line goes just before
    // it, after all the others.
    reply.head.replace("\r\n\r\n", "\r\n" + line + "\r\n\r\n");
    return reply;
}

CScriptedHttpServer::CScriptedHttpServer(quint8 loopbackHost) : m_loopbackHost(loopbackHost)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // 127.0.0.N, with loopbackHost as the last byte, in network order.
    address.sin_addr.s_addr = htonl((127u << 24) | loopbackHost);
    // Port 0 lets the system pick a free port; getsockname then reads back the one picked.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listener, 64) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on the loopback address");
    m_port = ntohs(address.sin_port);
    // Started only once m_port is set, so a test can read the port while requests come in.
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

CScriptedHttpServer::~CScriptedHttpServer()
{
    // Joining the accept thread first means no connection thread is added while the ones below are
    // joined.
    m_stopping = true;
    m_acceptThread.join();
    {
        std::lock_guard lock(m_mutex);
        // Shutting the sockets down wakes any Serve blocked in recv or send; Serve's waits in
        // Pause see m_stopping.
        for (int socket : m_sockets)
            ::shutdown(socket, SHUT_RDWR);
    }
    for (std::thread& t : m_connections)
        t.join();
    ::close(m_listener);
}

QString CScriptedHttpServer::HostAndPort() const
{
    return QStringLiteral("127.0.0.%1:%2").arg(m_loopbackHost).arg(m_port);
}

QString CScriptedHttpServer::Url(const QString& pathAndQuery) const
{
    return QStringLiteral("http://") + HostAndPort() + pathAndQuery;
}

void CScriptedHttpServer::Route(const QByteArray& path, const Reply& reply)
{
    RouteInTurn(path, {reply});
}

void CScriptedHttpServer::RouteInTurn(const QByteArray& path, const QList<Reply>& replies)
{
    std::lock_guard lock(m_mutex);
    // Replaces any earlier script for the path, including one that has been partly used.
    m_routes[path] = replies;
}

QList<QByteArray> CScriptedHttpServer::Requests() const
{
    std::lock_guard lock(m_mutex);
    // A list of its own: a copy sharing the server's would be let go outside the lock while a
    // connection thread appends to the one it shares.
    return QList<QByteArray>(m_requests.cbegin(), m_requests.cend());
}

void CScriptedHttpServer::AcceptLoop()
{
    while (!m_stopping) {
        pollfd p{m_listener, POLLIN, 0};
        // The 50 ms timeout makes the loop check m_stopping that often, which bounds how long the
        // destructor waits for it.
        if (::poll(&p, 1, 50) <= 0)
            continue;
        const int socket = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            continue;
        // The socket and its thread are added under the mutex, so the destructor's shutdown pass
        // and Serve's erase never see the list change under them.
        std::lock_guard lock(m_mutex);
        m_sockets.push_back(socket);
        m_connections.emplace_back([this, socket] { Serve(socket); });
    }
}

bool CScriptedHttpServer::Pause(int ms)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!m_stopping && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 10)));
    return !m_stopping;
}

bool CScriptedHttpServer::SendAll(int socket, const char* data, qint64 size)
{
    while (size > 0) {
        // MSG_NOSIGNAL turns a client that has gone away into a failed send instead of a SIGPIPE
        // that would end the test process; send may take only part, so the loop moves on by what
        // it took.
        const ssize_t sent = ::send(socket, data, size_t(size), MSG_NOSIGNAL);
        if (sent <= 0 || m_stopping)
            return false;
        data += sent;
        size -= sent;
    }
    return true;
}

void CScriptedHttpServer::Serve(int socket)
{
    if (const int nice = m_connectionNice; nice != 0)
        setpriority(PRIO_PROCESS, id_t(gettid()), nice);
    QByteArray request;
    char buffer[4096];
    // Reads until the blank line that ends the head, or until 64 KiB; any request body is left
    // unread.
    while (!request.contains("\r\n\r\n") && request.size() < 65536) {
        const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        request.append(buffer, got);
    }
    // "GET /get_video?x=1 HTTP/1.1" gives target "/get_video?x=1" and path "/get_video"; a request
    // without that line gives an empty path, which no route has.
    const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
    const QByteArray target = requestLine.value(1);
    const qsizetype query = target.indexOf('?');
    const QByteArray path = query < 0 ? target : target.left(query);
    Reply reply;
    {
        std::lock_guard lock(m_mutex);
        m_requests.append(request.left(request.indexOf("\r\n\r\n") + 4));
        // operator[] adds an empty list for an unknown path, and the 404 is then stored in it, so
        // later requests for that path get the same 404.
        QList<Reply>& replies = m_routes[path];
        if (replies.isEmpty())
            replies << Status(404, "Not Found", "no such path");
        // With replies A, B: the first request takes A, and B stays to answer that one and all
        // after it.
        reply = replies.size() > 1 ? replies.takeFirst() : replies.constFirst();
    }
    // The header must be a whole line between line ends, such as a full Authorization line; a line
    // that only starts with it does not match.
    if (!reply.requireHeader.isEmpty() && !request.contains("\r\n" + reply.requireHeader + "\r\n"))
        reply =
            Reply{.head = "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"test\"\r\n"
                          "Content-Length: 6\r\nConnection: close\r\n\r\n",
                  .body = "denied"};

    // Wrapped in a lambda so any early return, on a failed send or a stop, still reaches the
    // shutdown and close below.
    [&] {
        if (reply.headDelayMs > 0 && !Pause(reply.headDelayMs))
            return;
        if (!SendAll(socket, reply.head.constData(), reply.head.size()))
            return;
        if (reply.silenceMs > 0 && !Pause(reply.silenceMs))
            return;
        qint64 total = reply.bodySize < 0 ? reply.body.size() : reply.bodySize;
        // cutAfter and stallAfter only lower the count: bodySize 10000 with cutAfter 3000 sends
        // 3000 bytes and then closes.
        if (reply.cutAfter >= 0)
            total = std::min(total, reply.cutAfter);
        if (reply.stallAfter >= 0)
            total = std::min(total, reply.stallAfter);
        const qint64 pattern = reply.body.size();
        qint64 sent = 0;
        while (sent < total && pattern > 0) {
            // A piece never crosses the end of one copy of the pattern: body 100 and total 250
            // give pieces 100, 100, 50. An empty body sends nothing, whatever bodySize says.
            qint64 piece = std::min(total - sent, pattern - sent % pattern);
            if (reply.dripBytes > 0) {
                piece = std::min<qint64>(piece, reply.dripBytes);
                // The pause comes before each piece, the first included.
                if (!Pause(reply.dripDelayMs))
                    return;
            }
            if (!SendAll(socket, reply.body.constData() + sent % pattern, piece))
                return;
            sent += piece;
        }
        if (reply.stallAfter >= 0)
            Pause(std::numeric_limits<int>::max());
    }();
    ::shutdown(socket, SHUT_WR);
    // Let the client read everything before the socket goes.
    while (::recv(socket, buffer, sizeof buffer, 0) > 0) {
    }
    // Closed under the mutex so the destructor cannot shut down this number after it is closed and
    // perhaps given to another socket.
    std::lock_guard lock(m_mutex);
    ::close(socket);
    std::erase(m_sockets, socket);
}
