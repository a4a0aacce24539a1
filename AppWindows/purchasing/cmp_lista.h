#pragma once

// The rows of the purchase list (orders, receptions and purchases in DOCTOS_CM) by kind, status,
// warehouse and period. Window-free: the list window and the benchmark read it.

#include "base/periodo.h"

#include <QDateTime>
#include <QList>
#include <QString>

class Conexiones;

namespace fb {
class Statement;
}

struct FilaCompra {
    int id = 0;
    QString folio;  // short form
    QDateTime fecha; // the document's date plus the time of day of its last change
    QString proveedor;
    QString almacen;
    QString estatus; // as shown: "Pendiente", "Recibida", ...
    QString tipo;    // as shown: "Compra", "Orden de compra", "Recepción"
    bool cfd = false;
    QChar letraEstatus;
    QChar letraTipo;
};

struct FiltroCompras {
    // "O", "C" or "R"; "T" every kind in `consultables`
    QChar tipo = QLatin1Char('T');
    // the kinds the user may consult, for "T" (none: no document)
    QString consultables = QStringLiteral("COR");
    // "P", "C", "D", "N"; "T" every status
    QChar estatus = QLatin1Char('T');
    int almacenId = 0; // 0: every warehouse
    RangoFechas periodo;
};

// The kinds whose consult option the module's word holds (acceso::compras).
QString TiposConsultables(quint32 acceso);

// "Pendiente", "Recibida", ... for a status letter; empty for an unknown one.
QString TextoEstatusCompra(QChar letra);
// "Compra", "Orden de compra", "Recepción"; empty for an unknown one.
QString TextoTipoCompra(QChar letra);

// The query of the list and its parameters, apart so that the benchmark fetches the same one.
QString SqlListaCompras(const FiltroCompras& f);
void EnlazaListaCompras(fb::Statement& s, const FiltroCompras& f);

// The documents, ordered by folio, read in the read transaction.
QList<FilaCompra> ListaCompras(Conexiones& c, const FiltroCompras& f);

// Every warehouse's id and name, by name.
QList<std::pair<int, QString>> AlmacenesCompras(Conexiones& c);
