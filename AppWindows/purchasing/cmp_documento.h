#pragma once

// A purchase document as the program keeps it (orders "O", receptions "R", purchases "C"): the
// header, its lines with their batches and serial numbers, and the version another user's work
// changes. A value: no database, no widgets.

#include "purchasing/cmp_calculos.h"

#include "fb/currency.h"
#include "fb/decimal.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QTime>

// One batch or serial number of a line (an ARTICULOS_DISCRETOS row).
struct DiscretoCompra {
    int idNum = 0; // ART_DISCRETO_ID; rows of 0 or less are not written
    fb::Decimal unidades{0, cmp::EscalaCantidad};
    QString clave;
    QChar tipo; // 'L' batch, 'S' serial number
    QDate fecha; // a batch's date (its expiry) as captured or stored; the breakdown writes none
};

struct LineaCompra {
    int articuloId = 0;
    QString clave;
    QString articulo; // the article's name; a line without one is no line
    fb::Decimal cantidad{0, cmp::EscalaCantidad};
    QString unidad;
    Currency precio; // per unit, in the document's currency (the column "Precio")
    fb::Decimal descuento{0, cmp::EscalaPorcentaje};
    fb::Decimal pctjeDsctoErp{0, cmp::EscalaPorcentaje}; // the ERP's discount proposed at addition
    fb::Decimal porcImpuesto{0, cmp::EscalaPorcentaje};
    Currency neto;      // Neto of the line (an upload brings its own)
    Currency impuestos; // Impuestos of the line
    fb::Decimal recibido{0, cmp::EscalaCantidad};
    fb::Decimal contenido{1, 0};
    int partida = 0; // its position, unique in the document
    QString nota;
    QChar seguimiento; // 'L' batches, 'S' serial numbers, else none
    int idDet = 0;     // stored line id (a new document elaborated from another: the source line's)
    Currency costoInicial;
    int monedaId = 0;
    bool almacenable = true;
    bool juego = false;
    QList<DiscretoCompra> discretos; // this line's batches or serial numbers

    bool esLinea() const { return !articulo.trimmed().isEmpty(); }
    // Neto and Impuestos of its price, quantity, discount and rate.
    void Calcula();
};

// What another user's work changes in a stored document: every save of this program sets the time
// of the last change; a status change or a reception made in the ERP changes the status or the
// lines' received units.
struct VersionCompra {
    QString estatus;
    QDateTime ultModif;
    QMap<int, qint64> recibidos; // received units at EscalaCantidad, by line id
    bool operator==(const VersionCompra&) const = default;
};

struct DocumentoCompra {
    QChar tipo = QLatin1Char('C');
    bool nuevo = true; // never stored (also while elaborated from another document)
    int id = 0;        // FolioX: the stored id; 0 for a new document. After a save, the stored id
    QString folio;     // typed (manual series) or shown; a save puts the settled folio here
    int proveedorId = 0;
    QString claveProv;
    int plazoProv = 0; // the supplier's payment condition
    int almacenId = 0;
    int monedaId = 0;
    QDate fecha;
    QTime horaCreacion; // of a stored document, as its editor shows it
    QString folioProv; // the supplier's invoice or delivery note, as typed
    QString descripcion;
    cmp::TipoDescuento tipoDescuento = cmp::TipoDescuento::Porcentaje;
    Currency descuentoExtra; // as typed
    QString estatus;         // "P" new order or reception, "N" new purchase, else as loaded
    QList<LineaCompra> lineas;
    VersionCompra version; // as loaded, or as the last save stored it
    // The ERP's header charges as loaded (freight, other charges, customs, other expenses, less
    // withholdings): a re-save keeps them, so the total shown counts them; a new document has none.
    Currency cargosErp;
    int siguientePartida = 1; // the next new line's position (continues into the next new document)

    // The supplier's CFDI: kept as stored, replaced by imported bytes, or deleted in the edit.
    enum class Cfd { Conservar, Importado, Borrado };
    Cfd cfd = Cfd::Conservar;
    QByteArray cfdXml; // the bytes of an imported one (a new document stores them when not empty)

    // Link state of the editor: the loaded document has links; a document elaborated from
    // another carries the source's id (its lines keep the source lines' ids and positions).
    bool tieneLigas = false;
    int idAnterior = 0;

    // A new line at the next free position, above every position in the document.
    LineaCompra& AgregaLinea(const LineaCompra& l);
    // Positions 1, 2, 3 ... in order when any repeats; siguientePartida above all of them.
    void NormalizaPartidas();
    // Every line's amounts and the document totals.
    cmp::Totales Totales();
};
