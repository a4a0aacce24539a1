#include "servicio_remoto.h"

#include "comun/mensajes.h"
#include "tfmain.h"

#include <QTimer>

AvisosRemotos::AvisosRemotos(TfMain& w, QObject* parent) : QObject(parent), m_w(w) {
    // connected after the main window's own handler: runs once its notice is up
    connect(&m_w.tmrError, &QTimer::timeout, this, &AvisosRemotos::cerrado);
}

void AvisosRemotos::entrega(const QString& texto) {
    if (m_pendiente) {
        ++m_mas;
        m_ultimo = texto;
        return;
    }
    m_pendiente = true;
    m_w.entregaMensajeError(texto);
}

void AvisosRemotos::cerrado() {
    m_pendiente = false;
    if (m_mas == 0) return;
    const int mas = m_mas;
    const QString ultimo = m_ultimo;
    m_mas = 0;
    m_ultimo.clear();
    entrega(ultimo + QStringLiteral("\r") +
            (mas == 1 ? QStringLiteral("(1 llamada remota falló mientras se mostraba el aviso anterior)")
                      : QStringLiteral("(%1 llamadas remotas fallaron mientras se mostraba el aviso anterior; "
                                       "este es el texto de la última)")
                            .arg(mas)));
}

std::unique_ptr<TServerContainer2> creaServicioRemoto(TfMain& w, quint16 puerto) {
    // the notices live as long as the service whose failures they show
    auto avisos = std::make_unique<AvisosRemotos>(w);
    EntornoRemoto e;
    e.c = &w.c;
    e.registro = [&w]() { return w.registro.get(); };
    e.entrega = [a = avisos.get()](const QString& t) { a->entrega(t); };
    auto servicio = std::make_unique<TServerContainer2>(std::move(e), puerto);
    avisos->setParent(servicio.get());
    avisos.release();
    if (!servicio->escuchando()) {
        const QString texto = TServerContainer2::avisoPuerto(puerto, servicio->errorEscucha());
        // after start-up, once; the desktop keeps working without the service
        QTimer::singleShot(0, servicio.get(), [texto] { MsgBox(texto, TituloAviso, mb::IconWarning); });
    }
    return servicio;
}
