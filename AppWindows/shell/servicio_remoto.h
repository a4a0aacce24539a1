#pragma once

// The running program's remote service: the main window's connections and settings store, its
// failures shown by the main window.

#include "remote/col_servidor.h"

#include <QObject>
#include <QString>
#include <memory>

class TfMain;

// Hands remote failures to the main window one notice at a time: while a notice is pending or
// showing, further failures are counted and shown together once it is closed.
class AvisosRemotos : public QObject {
    Q_OBJECT
public:
    explicit AvisosRemotos(TfMain& w, QObject* parent = nullptr);
    void entrega(const QString& texto);
    int pendientes() const { return m_mas; }

private:
    void cerrado();
    TfMain& m_w;
    bool m_pendiente = false;
    int m_mas = 0;
    QString m_ultimo;
};

// Starts the service of the main window on the port (tests pass their own; 0: any free one).
// When the port cannot be bound, the desktop says so once and keeps working.
std::unique_ptr<TServerContainer2> creaServicioRemoto(TfMain& w,
                                                      quint16 puerto = TServerContainer2::PuertoServicio);
