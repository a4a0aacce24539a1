#include "ImprimirForma.h"

#include "articles/col_salida.h"
#include "base/entorno.h"
#include "comun/mensajes.h"
#include "labels/maquetacion.h"
#include "labels/plantilla.h"
#include "memtable/table.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPrinter>
#include <QPushButton>
#include <QSet>
#include <QUrl>
#include <QVBoxLayout>

namespace {
constexpr const char* Extension = ".fr3";
constexpr int ResolucionArchivo = 1200;
// a queue that states no resolution: the coarsest label printers', whose bars any finer one prints whole too
constexpr int ResolucionSinDato = 203;

bool esAdministrador(const QString& usuario) {
    QString u = usuario.toUpper();
    u.remove(QLatin1Char(' '));
    return u == QLatin1String("SYSDBA");
}
} // namespace

TfImprimirForma::TfImprimirForma(AlmacenRegistro& registro, const QString& usuario, QWidget* parent)
    : TfImprimirBase(registro, usuario, parent), Carpeta(CarpetaFormas()) {
    lbAviso = new QLabel(tsImpresora);
    lbAviso->setWordWrap(true);
    lbAviso->setVisible(false);
    capaImpresora->insertWidget(capaImpresora->count() - 1, lbAviso);
    bDiseno = new QPushButton(QString::fromUtf8("Diseño"), this);
    bDiseno->setAutoDefault(false);
    bDiseno->setVisible(esAdministrador(usuario));
    botones->insertWidget(0, bDiseno);
    connect(bDiseno, &QPushButton::clicked, this, &TfImprimirForma::bDisenoClick);
    // also the row that is current already, in place of a remembered name
    connect(lvFormas, &QListView::doubleClicked, this, [this](const QModelIndex& i) {
        if (i.isValid()) ponForma(i.data().toString());
    });
    // a chosen name without its file is said at once: "Imprimir" closes the dialog when done, so a
    // line shown only then would never be read (queued: the box's text changes before the choice
    // is marked as made)
    connect(
        vForma, &QLineEdit::textChanged, this,
        [this] {
            const QString aviso = avisoAusente();
            lbAviso->setText(aviso);
            lbAviso->setVisible(!aviso.isEmpty());
        },
        Qt::QueuedConnection);
}

QString TfImprimirForma::avisoAusente() const {
    const QString nombre = formaElegida();
    if (nombre.isEmpty() || !archivoDe(nombre).isEmpty()) return {};
    return QString::fromUtf8("La forma \"%1\" ya no está en %2; se imprime la forma integrada.")
        .arg(nombre, QDir::toNativeSeparators(Carpeta));
}

TfImprimirForma::~TfImprimirForma() = default;

QString TfImprimirForma::archivoDe(const QString& nombre) const {
    return etiquetas::ArchivoDeNombre(Carpeta, nombre, QLatin1String(Extension));
}

QString TfImprimirForma::CarpetaFormas() {
    return getProgramData() + QStringLiteral("/Ostrevia/Formatos/");
}

void TfImprimirForma::CargaFormas() {
    const QString recordada = formaRecordada();
    QDir().mkpath(Carpeta);
    const int fNombre = mForma.fieldIndex(QStringLiteral("Nombre"));
    mForma.clear();
    {
        mt::UpdateGuard lote(mForma);
        const QStringList archivos = QDir(Carpeta).entryList({QStringLiteral("*") + QLatin1String(Extension)},
                                                             QDir::Files, QDir::Unsorted);
        // "Anaquel.fr3" and "Anaquel.FR3" are one name, printed from the file the name finds
        QSet<QString> vistos;
        for (const QString& a : archivos) {
            const QString nombre = a.left(a.size() - 4);
            if (!vistos.contains(nombre)) mForma.append({nombre, 0});
            vistos.insert(nombre);
        }
    }
    QString sinBlancos = recordada;
    sinBlancos.remove(QLatin1Char(' '));
    const int fila = recordada.isEmpty() ? -1 : mForma.locate(fNombre, recordada);
    ponActual(fila >= 0 ? fila : (mForma.visibleCount() > 0 ? 0 : -1));
    // a remembered template whose file is gone still prints: the built-in layout
    if (!sinBlancos.isEmpty()) ponForma(recordada);
    else muestraIndicacion();
}

void TfImprimirForma::bDisenoClick() {
    const QString nombre = formaElegida();
    const QString archivo = archivoDe(nombre);
    if (archivo.isEmpty()) {
        MsgBox(QStringLiteral("No existe el archivo de la forma \"%1\" en la carpeta %2").arg(nombre, QDir::toNativeSeparators(Carpeta)),
               TituloAviso, mb::IconInformation);
        return;
    }
    const bool abierto = abreArchivo ? abreArchivo(archivo) : QDesktopServices::openUrl(QUrl::fromLocalFile(archivo));
    if (!abierto) muestraError(QStringLiteral("No fue posible abrir la forma ") + archivo);
}

std::optional<rpt::Documento> TfImprimirForma::genera() {
    QStringList avisos;
    lbAviso->clear();
    lbAviso->setVisible(false);
    if (!Datos) return std::nullopt;
    const QString archivo = archivoDe(formaElegida());
    etq::Plantilla plantilla;
    if (!archivo.isEmpty()) {
        try {
            // a field lays out as wide as the print table's column declares
            etq::Limites l;
            for (const mt::Field& f : Datos->fields())
                if (f.size > 0) l.anchoCampos.insert(f.name.toLower(), f.size);
            plantilla = etq::leeArchivo(archivo, l);
        } catch (const etq::ErrorPlantilla& e) {
            muestraError(e.texto());
            return std::nullopt;
        }
    } else {
        plantilla = etq::plantillaIntegrada();
        avisos << avisoAusente();
    }
    // the bar codes' narrowest bar is a whole number of the dots of the queue the labels go to,
    // as the queue states them (Qt's printer says 1200 for any queue)
    // (asked once, when the queue was chosen: the print server may not answer)
    etq::Opciones o;
    const std::optional<int> ppp = ArchivoSalida.isEmpty() ? resolucionElegida() : std::optional<int>(ResolucionArchivo);
    if (!ppp)
        avisos << SinRespuesta + QString::fromUtf8("; se toman %1 ppp").arg(ResolucionSinDato);
    o.puntosPorPulgada = ppp && *ppp > 0 ? *ppp : ResolucionSinDato;
    etq::Resultado r = etq::maqueta(plantilla, *Datos, o);
    Omitidos = r.documento.omitidos();
    if (!r.sinCodigo.isEmpty()) {
        const QString claves = r.sinCodigo.join(QStringLiteral(", "));
        avisos << QString::fromUtf8("Sin código de barras legible en esta impresora, se imprime solo la clave: ") +
                      claves;
        // "Imprimir" closes the dialog, so its line alone would be read too late: asked before printing
        Omitidos << QString::fromUtf8("el código de barras de %1 (se imprime solo la clave)").arg(claves);
    }
    if (!r.reducidos.empty()) {
        QStringList textos;
        for (const etq::TextoReducido& t : r.reducidos) {
            if (!textos.contains(t.texto)) textos << t.texto;
            Omitidos << QString::fromUtf8("el texto %1 de %2 (se imprime a 6 pt)").arg(t.texto, t.etiqueta);
        }
        avisos << QString::fromUtf8("Texto que no cabe en su caja, se imprime a 6 pt: ") +
                      textos.join(QStringLiteral(", "));
    }
    lbAviso->setText(avisos.join(QLatin1Char('\n')));
    lbAviso->setVisible(!avisos.isEmpty());
    return std::move(r.documento);
}
