#pragma once
// Links between orders, receptions and purchases: the related documents of a stored one, and a
// new document elaborated from the one loaded (its pending lines, the source it links to). The
// store writes the links at save. No widgets.

#include "purchasing/cmp_documentos.h"

#include <QDate>
#include <QList>
#include <QString>

class Conexiones;

namespace cmp {

// A row of "Documentos Relacionados".
struct Relacion {
    int ligaId = 0; // 0 for a document a reception was made from, listed beside its purchases
    QChar tipo;
    QString folio; // short folio
    QDate fecha;
    int fuenteId = 0;
    int destinoId = 0;
    QString documento() const; // "Compra", "Orden de Compra", "Recepción" or empty
};

// The related documents of the stored document: an order's or reception's destinations, a
// purchase's sources; when there are none, the documents it was made from.
QList<Relacion> DocRelacion(Conexiones& c, int id, QChar tipo);

// Keeps the lines still pending, each with its pending units and nothing received.
void FiltraDatos(DocumentoCompra& d);

// A new reception ('R') or purchase ('C') elaborated from the loaded document `fuente`, which
// becomes it. A reception is refused from a purchase or a reception before any line is touched.
ResultadoCompra Elabora(DocumentoCompra& fuente, QChar destino);

} // namespace cmp
