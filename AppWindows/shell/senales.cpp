#include "senales.h"

#include "fb/database.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_par[2] = {-1, -1}; // the handler writes into [0], the GUI thread reads [1]

void manejador(int senal) {
    const int guardado = errno;
    const unsigned char b = static_cast<unsigned char>(senal);
    // only async-signal-safe work here: the GUI thread does the rest
    [[maybe_unused]] const ssize_t n = ::write(g_par[0], &b, 1);
    errno = guardado;
}

} // namespace

SenalesTerminar::SenalesTerminar(QObject* parent) : QObject(parent) {
    // the database client would shut every attachment down on these signals by itself
    fb::Database::keepAttachmentsOnSignals();
    if (g_par[0] < 0) {
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_par) != 0) return;
        ::fcntl(g_par[0], F_SETFL, ::fcntl(g_par[0], F_GETFL) | O_NONBLOCK);
    }
    m_aviso = new QSocketNotifier(g_par[1], QSocketNotifier::Read, this);
    connect(m_aviso, &QSocketNotifier::activated, this, &SenalesTerminar::atiende);
    struct sigaction sa {};
    sa.sa_handler = manejador;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

SenalesTerminar::~SenalesTerminar() {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

void SenalesTerminar::atiende() {
    unsigned char b = 0;
    if (::read(g_par[1], &b, 1) == 1 && m_senal == 0) m_senal = b;
    // ends the main loop and every loop nested in it; loops started later return at once
    QCoreApplication::exit(0);
}

#else

SenalesTerminar::SenalesTerminar(QObject* parent) : QObject(parent) {}
SenalesTerminar::~SenalesTerminar() = default;
void SenalesTerminar::atiende() {}

#endif
