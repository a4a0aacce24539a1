#pragma once

// Ends the test program when a step outlasts its time: a hang fails the run, with the step named,
// rather than stalling it. The step itself runs on the calling thread as usual.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace prueba {

class Vigilante {
public:
    Vigilante(std::chrono::seconds plazo, std::string paso)
        : m_hilo([this, plazo, paso = std::move(paso)] {
              std::unique_lock<std::mutex> l(m_m);
              if (m_cv.wait_for(l, plazo, [this] { return m_fin; })) return;
              std::fprintf(stderr, "%s did not end within %lld s: the test is stopped\n", paso.c_str(),
                           static_cast<long long>(plazo.count()));
              std::fflush(stderr);
              std::_Exit(1);
          }) {}
    ~Vigilante() {
        {
            std::lock_guard<std::mutex> l(m_m);
            m_fin = true;
        }
        m_cv.notify_all();
        m_hilo.join();
    }
    Vigilante(const Vigilante&) = delete;
    Vigilante& operator=(const Vigilante&) = delete;

private:
    std::mutex m_m;
    std::condition_variable m_cv;
    bool m_fin = false;
    std::thread m_hilo; // last: started once the rest exists
};

} // namespace prueba
