#pragma once

// Branch transfers as the handhelds upload them (TRASPASOS_IN and its lines), the per-article
// checks of a transfer and its status with the log of who set it. Window-free; every write runs
// in the transaction its caller passes and never ends it.

#include "base/resultado.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

namespace fb {
class Database;
class Transaction;
} // namespace fb

struct LineaTraspaso {
    qint64 articuloId = 0; // 0 or less: not written
    QString clave;
    double cantidad = 0;
};

struct TraspasoSubido {
    int id = 0; // an existing transfer to rewrite; below 1 for a new one
    int sucursal = 0;
    int almacen = 0;
    int sucursalDestino = 0;
    int almacenDestino = 0;
    QDate fecha;
    QDate fechaEntrega;
    int via = 0; // below 1: none
    QString observaciones;
    QString estatus;
    QString usuario;
    QList<LineaTraspaso> lineas;
};

// One article's check of a transfer.
struct ObservacionTraspaso {
    int traspasoId = 0;
    qint64 articuloId = 0;
    QString accion;
    double esperadas = 0, capturadas = 0, aceptadas = 0;
    bool resuelta = false;
    QString observaciones;
    QString usuarioResuelve;
    QDateTime fechaHoraResuelta; // invalid: null
};

struct ResultadoTraspaso : ResultadoServicio {
    QString folio; // on success
};

class InvTraspasos {
public:
    static const QString MsgSinFolio; // the same text as the inventory documents'
    static QString MsgNoExiste(int id);

    explicit InvTraspasos(fb::Database& db);

    // A new transfer takes the next folio of its origin branch's series ("IN", "t"), its row
    // locked before it is read; an existing one keeps its folio and its lines are replaced.
    // Lines are grouped by article and key, in that order, their units summed exactly.
    ResultadoTraspaso Guarda(fb::Transaction& tr, const TraspasoSubido& t);
    // False, writing nothing, when the transfer does not exist.
    bool Observacion(fb::Transaction& tr, const ObservacionTraspaso& o);
    bool Estatus(fb::Transaction& tr, int id, const QString& estatus, const QString& usuario, int via);

private:
    bool existe(fb::Transaction& tr, int id);
    fb::Database& m_db;
};
