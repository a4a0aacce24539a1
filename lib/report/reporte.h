#pragma once

#include "codigobarras.h"
#include "documento.h"
#include "flujo.h"
#include "formato.h"

#include <QColor>
#include <QImage>
#include <memory>
#include <QDateTime>
#include <QHash>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <vector>

namespace fb {
class Database;
class Transaction;
} // namespace fb

// A report template as the report layer understands it: paper, bands,
// components and data views, recognised on the object tree of its stream.
// Positions and sizes are in thousandths of a millimetre. The accepted subset
// is written down in docs/report-templates.md.
namespace rpt {

struct Fuente {
    QString nombre = QStringLiteral("Arial");
    double puntos = 10;
    bool negrita = false;
    bool cursiva = false;
    bool subrayada = false;
    bool tachada = false;
    QColor color = Qt::black;
};

enum class Alineacion { Izquierda, Derecha, Centro };

struct Componente {
    enum class Tipo {
        Etiqueta,
        Texto,
        Memo,
        MemoDatos,
        Calculo,
        Variable,
        Linea,
        Figura,
        Imagen,
        ImagenDatos,
        Barras,
        BarrasDatos,
        Casilla,
        CasillaDatos,
        Subreporte
    };
    enum class Calculo { Suma, Cuenta, Minimo, Maximo, Promedio };
    enum class Variable {
        Pagina,       // "1"
        PaginaDesc,   // "Página 1"
        PaginaDe,     // "1 de 3"
        PaginaDeDesc, // "Página 1 de 3"
        Paginas,      // "3"
        Fecha,
        Hora,
        FechaHora,
        FechaImpresion // date and time the report was run
    };
    enum class PosicionLinea { Arriba, Abajo, Izquierda, Derecha };
    enum class Forma { Rectangulo, Cuadrado, RectRedondeado, CuadradoRedondeado, Elipse, Circulo };

    Tipo tipo = Tipo::Etiqueta;
    QString clase;
    QString nombre;
    QRectF caja; // relative to the band's top and the left margin
    bool visible = true;

    // text
    Fuente fuente;
    Alineacion alineacion = Alineacion::Izquierda;
    bool ajustaAncho = false; // AutoSize
    bool multilinea = false;  // WordWrap; memos always wrap
    bool estira = false;      // Stretch: grows a dynamic band
    bool transparente = true;
    QColor fondo;
    QString texto; // Caption or memo lines
    QString pipeline;
    QString campo;
    QString formato;
    bool blancoSiCero = false;
    Calculo calculo = Calculo::Suma;
    QString grupoReinicio;
    Variable variable = Variable::Pagina;

    // line and shape
    PosicionLinea posicionLinea = PosicionLinea::Arriba;
    bool lineaDoble = false;
    QColor colorPluma = Qt::black;
    double grosorPluma = 264.583; // one pixel at 96 dpi
    Qt::PenStyle estiloPluma = Qt::SolidLine;
    Forma forma = Forma::Rectangulo;
    QColor relleno = Qt::white;
    bool conRelleno = true;
    bool altoDelPadre = false;  // ParentHeight
    bool anchoDelPadre = false; // ParentWidth

    bool anticipa = false;  // LookAhead: the total known before it prints
    bool mantenerJunto = false; // KeepTogether of a stretching memo
    QString relativoA;      // ShiftRelativeTo: placed below that component's printed end

    // pictures
    QImage imagen;            // TppImage: decoded once when read
    bool ajustaImagen = false; // Stretch
    bool centra = false;       // Center
    bool proporcion = false;   // MaintainAspectRatio

    // bar codes; the data is `texto` (Data) or the field
    OpcionesBarras barras;
    Alineacion alineacionBarras = Alineacion::Izquierda;

    // check boxes
    bool marcada = false;

    int subreporte = -1; // index into the report's subreportes
};

struct Banda {
    enum class Tipo {
        Titulo,
        Encabezado,
        EncabezadoColumnas,
        Detalle,
        PieColumnas,
        Pie,
        Resumen,
        EncabezadoGrupo,
        PieGrupo
    };

    Tipo tipo = Tipo::Detalle;
    QString nombre;
    double alto = 0;
    bool dinamico = false; // PrintHeight = phDynamic
    bool visible = true;
    bool enPrimeraPagina = true; // page header and footer
    bool enUltimaPagina = true;  // page footer
    int grupo = -1;              // group bands: index into Reporte::grupos
    std::vector<Componente> componentes;
};

class Reporte;

struct Subreporte {
    enum class Modo { Hijo, Fijo, Seccion }; // pbChild, pbFixed, pbSection
    QString nombre;
    Modo modo = Modo::Hijo;
    bool nuevoTrabajo = false;  // NewPrintJob
    bool reiniciaPagina = false; // ResetPageNo
    bool papelDelPadre = true;  // ParentPrinterSetup
    bool recorreTodo = false;   // TraverseAllData
    bool mantenerJunto = false; // KeepTogether
    std::shared_ptr<const Reporte> reporte; // its TppChildReport
};

struct Grupo {
    QString nombre;
    QString campo;    // BreakName
    QString pipeline; // empty: the report's main pipeline
    bool nuevaPagina = false;
    bool repiteEncabezado = false; // ReprintOnSubsequentPage
    bool mantenerJunto = false;    // KeepTogether
    int encabezado = -1;           // index into Reporte::bandas
    int pie = -1;
};

struct VistaDatos {
    QString nombre;
    QString clase;
    QString sql;
    QStringList pipelines; // the pipelines its rows feed
    // A detail view: it runs once per row of its master, filtered by the linked fields.
    QString maestro;        // MasterDataPipelineName
    QString objetoEnlace;   // the pipeline object holding the link (for messages)
    struct Enlace {
        QString campoMaestro; // MasterFieldName
        QString campoDetalle; // DetailFieldName
        bool descendente = false; // DetailSortOrder = soDescending
    };
    std::vector<Enlace> enlaces;
};

struct Papel {
    QString nombre = QStringLiteral("Carta");
    double ancho = 215900; // as laid out (landscape: the long side)
    double alto = 279400;
    bool horizontal = false;
    double margenArriba = 6350;
    double margenAbajo = 6350;
    double margenIzquierdo = 6350;
    double margenDerecho = 6350;
    QString documento; // PrinterSetup.DocumentName
    QString impresora; // PrinterSetup.PrinterName
    int copias = 1;
    bool intercaladas = true; // PrinterSetup.Collation
    enum class Duplex { Ninguno, Horizontal, Vertical } duplex = Duplex::Ninguno;
};

// The rows of one pipeline.
struct Tabla {
    QStringList columnas;
    std::vector<std::vector<Dato>> filas;
    int columna(const QString& nombre) const; // case-insensitive; -1 when missing
    // A detail pipeline: the rows of master row m are filas[bloques[m].first .. bloques[m].second);
    // master rows of one key share one block, and the blocks lie in the links' sort order
    // (what a walk over every row follows)
    QString maestro;
    std::vector<std::pair<int, int>> bloques;
};

// Pipelines by name (upper case).
using Datos = QHash<QString, Tabla>;

struct Opciones {
    Regional regional;
    QDateTime ahora; // the time the report runs; invalid: the current time
};

// A picture by its signature: bitmap (also after its 4-byte length), JPEG, PNG; null otherwise.
QImage imagenPorFirma(const QByteArray& datos);
// An embedded picture as templates store it: the graphic's class name, then its bytes.
QImage imagenDeGrafico(const QByteArray& datos, QString* clase = nullptr);

class Reporte {
public:
    // Throws ErrorFlujo when the stream cannot be read, ErrorReporte when it holds no report.
    static Reporte desdeFlujo(const QByteArray& flujo);
    static Reporte desdeArbol(const Objeto& raiz);

    QString nombre;
    Papel papel;
    QString pipelinePrincipal; // the detail band walks it
    std::vector<Banda> bandas;
    std::vector<Grupo> grupos;
    std::vector<VistaDatos> vistas;
    std::vector<Subreporte> subreportes; // referred to by Componente::subreporte
    // columns of the detail band (Columns, mmColumnWidth, ColumnTraversal, ColumnPositions)
    int columnas = 1;
    double anchoColumna = 0;
    bool columnasDeArribaAbajo = true;
    std::vector<double> posicionesColumnas;
    bool encabezadoEnUltimaPagina = true; // the page header's PrintOnLastPage
    // Components and objects skipped, and other things worth knowing; also logged.
    QStringList avisos;
    // What does not print as the template says, in words for the user: skipped
    // objects, properties not handled, template code not run.
    QStringList omitidos;

    // The parameter names of every data view's SQL.
    QStringList parametros() const;
    // Every parameter of every data view's SQL receives `id` (ParseSQL).
    void sustituyeParametros(qint64 id);

    // Runs the data views' SQL on `db` inside `tr` (started when inactive, never
    // ended here). A failing statement throws fb::Error.
    Datos consulta(fb::Database& db, fb::Transaction& tr) const;
    // Lays the report out over the given rows.
    Documento genera(const Datos& datos, const Opciones& opciones = {}) const;
    Documento ejecuta(fb::Database& db, fb::Transaction& tr, const Opciones& opciones = {}) const {
        return genera(consulta(db, tr), opciones);
    }

private:
    void aviso(const QString& texto);
};

} // namespace rpt
