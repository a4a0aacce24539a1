#pragma once

// The differences report without its window: for every unapplied, uncancelled ERP
// physical-inventory document and each of its articles, the counted quantity, the quantity on
// hand, their difference, the entries and exits since the count was captured and the value of the
// difference; the print rows the report's templates read; and the workbook it exports.

#include "base/resultado.h"
#include "base/periodo.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

class Conexiones;
namespace sheet {
class Libro;
}

// A document row (the grid's master level).
struct DocumentoDif {
    qint64 id = 0; // ID_MAESTRO: docto_invfis_id
    QString folio;
    QDate fecha;
    QString estatus; // always "No aplicado"
    bool seleccion = false;
};

// An article row (the detail level under its document).
struct ArticuloDif {
    qint64 idMaestro = 0;
    QString clave;
    QString nombre;
    double conteo = 0;
    double existencia = 0;
    double diferencia = 0; // quantity on hand minus the document line's units
    qint64 id = 0;         // docto_invfis_det_id
    double entrada = 0;
    double salida = 0;
    double total = 0; // conteo + entrada - salida
    double precioUnitario = 0;
    double totalPrecio = 0;
};

struct FiltroDiferencias {
    RangoFechas periodo; // on the document's date; not active: every date
    int almacenId = -1;  // above 0: that warehouse only
    bool soloDiferencias = false;
    QList<int> lineas; // ticked lines, groups, classifiers and classifier values
    QList<int> grupos;
    QList<int> clasificadores;
    QList<int> valores;
};

struct ResultadoDif : ResultadoServicio {};

class ReporteDiferencias {
public:
    static const QString EstatusNoAplicado;  // "No aplicado"
    static const QString TextoReduzcaLineas; // "Reduzca la cantidad de lineas seleccionadas"
    static const QString TextoReduzcaGrupos; // "Reduzca la cantidad de grupos seleccionados"
    static const QString TextoSinFolios;     // "No tiene folios de inventarios sin aplicar."
    static constexpr int LargoMaximoLista = 200;

    explicit ReporteDiferencias(Conexiones& c);

    // Fills documentos and articulos (emptied first). Reads only, in the read transaction. A
    // refused filter or a failure keeps the rows added before it and answers the message.
    ResultadoDif Llena(const FiltroDiferencias& f, QList<DocumentoDif>& documentos,
                       QList<ArticuloDif>& articulos);

    // The print: the article rows of the marked documents (in the order given) go into
    // KVO_TEMPORAL in the company write transaction; `imprime` runs while they are there (the
    // print dialog reads them in that transaction); afterwards they are removed. Nothing is ever
    // committed, so two users printing at once each see their own rows only.
    ResultadoDif Imprime(const QList<DocumentoDif>& documentos, const QList<ArticuloDif>& articulos,
                         const std::function<void()>& imprime);

    // The workbook's layout: headings, then per marked document its row and its article rows.
    static void Escribe(sheet::Libro& libro, const QList<DocumentoDif>& documentos,
                        const QList<ArticuloDif>& articulos);
    // "Exportar": a new file in the user's temporary folder, written and handed to `abre` (the
    // desktop's default application when empty). archivo receives its path.
    ResultadoDif Exporta(const QList<DocumentoDif>& documentos, const QList<ArticuloDif>& articulos,
                         QString* archivo = nullptr, const std::function<bool(const QString&)>& abre = {});

    // Whole units, halves to the even one (2.5 is 2, 3.5 is 4).
    static double RedondeaPar(double v);

    // ---- The filters' lists (id, name), by name ----
    QList<std::pair<int, QString>> Almacenes();
    QList<std::pair<int, QString>> Grupos();
    QList<std::pair<int, QString>> Lineas(const QList<int>& grupos); // of the ticked groups, or all
    QList<std::pair<int, QString>> Clasificadores();
    QList<std::pair<int, QString>> Valores(const QList<int>& clasificadores); // by position

private:
    QList<std::pair<int, QString>> catalogo(const QString& sql);

    Conexiones& m_c;
};

// Ids joined by "," (the lists' text whose length the filter limits).
QString ListaIds(const QList<int>& ids);
