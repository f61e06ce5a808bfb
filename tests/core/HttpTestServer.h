/*
 * Runs a small web server on the loopback address inside the test process. One thread polls the
 * listening socket and hands each connection to a worker thread, which reads a request, picks the
 * reply by its path, sends it and closes the socket. Pages set by the test are looked up before
 * the built-in paths. The waits for connections, for request bytes and in pause() watch m_stop,
 * which lets the destructor join the threads soon. m_mutex guards the worker list, the pages and
 * the last user agent.
 */
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A small HTTP/1.0-style server on 127.0.0.1 (a free port) for download
// tests. Each path gives one kind of reply: pages, errors, redirects and
// servers that stall or drip their bytes.
class HttpTestServer
{
public:
    HttpTestServer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the system pick a free port; getsockname below reads back which one it was.
        addr.sin_port = 0;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listener, 16);
        socklen_t len = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        // Started last, when the socket listens and the port is known, since the threads use both.
        m_acceptor = std::thread([this] { acceptLoop(); });
    }

    // The order matters: once the acceptor has been joined no new worker can appear, so the list
    // taken afterwards is complete. The listener is closed only when nobody polls it any more.
    ~HttpTestServer()
    {
        m_stop = true;
        m_acceptor.join();
        std::vector<std::thread> workers;
        {
            // The list is moved out so that the joins run without the lock. Workers take the same
            // mutex while serving, and joining them with it held could deadlock.
            std::lock_guard<std::mutex> lock(m_mutex);
            workers.swap(m_workers);
        }
        for (auto& w : workers)
            w.join();
        ::close(m_listener);
    }

    int port() const { return m_port; }
    std::string url(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // Returns a copy of the value from the latest request that had the header; a request without
    // it leaves the older value in place.
    std::string lastUserAgent()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_userAgent;
    }
    // Counts pieces of 100 bytes passed to the socket, which may be more than the client has read.
    int dripped() const { return m_dripped; }
    // A page of the test's own, served with 200 under the path.
    void setPage(const std::string& path, const std::string& body)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A page under a built-in path such as /page takes its place, and a second call for the
        // same path replaces the body.
        m_pages[path] = body;
    }

    // A repeating alphabet, so that lost or shifted bytes show up in a comparison: index 27 holds
    // 'b'.
    static std::string bigBody(size_t n)
    {
        std::string s(n, ' ');
        for (size_t i = 0; i < n; ++i)
            s[i] = char('a' + i % 26);
        return s;
    }

private:
    void acceptLoop()
    {
        while (!m_stop) {
            // The wait is cut into 20 ms steps because a blocking accept would not notice m_stop.
            pollfd p{m_listener, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            // The worker owns the descriptor and closes it after serve returns, whichever way it
            // returns. Finished threads stay in the list until the destructor joins them.
            m_workers.emplace_back([this, fd] { serve(fd); ::close(fd); });
        }
    }

    // Sleeps until the server stops or the time has passed; false on stop.
    bool pause(int ms)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!m_stop && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return !m_stop;
    }

    static bool sendAll(int fd, const std::string& s)
    {
        size_t done = 0;
        while (done < s.size()) {
            // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client
            // that has gone away into an error return; otherwise SIGPIPE could end the test
            // process.
            const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
        return true;
    }

    // The headers text is either empty or ends each line with CRLF, because Content-Length follows
    // it directly.
    static std::string reply(const std::string& status, const std::string& headers, const std::string& body)
    {
        return "HTTP/1.1 " + status + "\r\nConnection: close\r\n" + headers
            + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    // Reads up to the blank line after the headers and returns the text between the first two
    // spaces: "GET /page HTTP/1.1" gives "/page". A query string stays part of the path. Without
    // any space the result is empty.
    std::string readRequest(int fd)
    {
        std::string request;
        char chunk[1024];
        while (request.find("\r\n\r\n") == std::string::npos && !m_stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            request.append(chunk, size_t(n));
        }
        const size_t agent = request.find("User-Agent: ");
        if (agent != std::string::npos) {
            std::lock_guard<std::mutex> lock(m_mutex);
            // 12 is the length of "User-Agent: "; the name is matched with exactly this case.
            m_userAgent = request.substr(agent + 12, request.find("\r\n", agent) - agent - 12);
        }
        const size_t start = request.find(' ');
        const size_t end = request.find(' ', start + 1);
        return start == std::string::npos ? std::string() : request.substr(start + 1, end - start - 1);
    }

    void serve(int fd)
    {
        const std::string path = readRequest(fd);
        // Base for /redirect-absolute, which leads to /redirect and from there to /page, a chain
        // of two redirections.
        const std::string self = "http://127.0.0.1:" + std::to_string(m_port);
        std::string page;
        bool own = false;
        {
            // The page is copied under the lock and sent after it is released, so a slow client
            // can't hold up setPage or the acceptor.
            std::lock_guard<std::mutex> lock(m_mutex);
            const auto it = m_pages.find(path);
            // The flag is kept apart from the text, so a page set with an empty body still counts
            // as found.
            if ((own = it != m_pages.end()))
                page = it->second;
        }
        if (own)
            sendAll(fd, reply("200 OK", "", page));
        else if (path == "/page")
            sendAll(fd, reply("200 OK", "Content-Type: text/html\r\n", "<p>News of the day</p>"));
        else if (path == "/empty")
            sendAll(fd, reply("200 OK", "", ""));
        else if (path == "/big")
            sendAll(fd, reply("200 OK", "", bigBody(20000)));
        else if (path == "/chunked") {
            // No length known in advance: the size limit must hold as the
            // bytes come.
            std::string body = bigBody(20000);
            std::string out = "HTTP/1.1 200 OK\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n";
            // The 20000 bytes become 20 chunks of 1000, each headed by its size in hex, "3e8". The
            // chunk of size 0 sent after them marks the end.
            for (size_t i = 0; i < body.size(); i += 1000) {
                char head[16];
                snprintf(head, sizeof head, "%zx\r\n", std::min<size_t>(1000, body.size() - i));
                out += head + body.substr(i, 1000) + "\r\n";
            }
            sendAll(fd, out + "0\r\n\r\n");
        } else if (path == "/missing")
            sendAll(fd, reply("404 Not Found", "", "no such page"));
        else if (path == "/redirect")
            sendAll(fd, reply("302 Found", "Location: /page\r\n", "moved"));
        else if (path == "/redirect-absolute")
            sendAll(fd, reply("301 Moved Permanently", "Location: " + self + "/redirect\r\n", "moved"));
        else if (path == "/loop")
            sendAll(fd, reply("302 Found", "Location: /loop\r\n", "again"));
        else if (path == "/to-https")
            sendAll(fd, reply("302 Found", "Location: https://127.0.0.1:" + std::to_string(m_port) + "/page\r\n", "moved"));
        else if (path == "/to-file")
            sendAll(fd, reply("302 Found", "Location: file:///etc/hostname\r\n", "moved"));
        else if (path == "/no-location")
            sendAll(fd, reply("302 Found", "", "a redirection body"));
        else if (path == "/silent")
            pause(60000);
        else if (path == "/stall") {
            // Promises 1000 bytes but sends 11 and then holds the connection open, so the client
            // sees neither more data nor an end until the pause is over.
            if (sendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 1000\r\n\r\nfirst bytes"))
                pause(60000);
        } else if (path == "/drip") {
            // 100 kB in small steps, until the client goes away.
            if (!sendAll(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: 100000\r\n\r\n"))
                return;
            // 1000 steps of 100 bytes add up to the announced 100000. At 20 ms or more a step the
            // whole body takes at least 20 seconds, unless the server stops or a send fails.
            for (int i = 0; i < 1000 && pause(20); ++i) {
                if (!sendAll(fd, std::string(100, 'x')))
                    return;
                ++m_dripped;
            }
        } else
            sendAll(fd, reply("400 Bad Request", "", ""));
    }

    int m_listener = -1;
    // Written once before any thread starts, so it is read without the lock.
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_dripped{0};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::vector<std::thread> m_workers;
    std::string m_userAgent;
    std::map<std::string, std::string> m_pages;
};
