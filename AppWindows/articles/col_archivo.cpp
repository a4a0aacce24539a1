/*
 * Writes every article key with its name and price to a comma-separated text file, and starts the
 * external utility that sends it to a handheld. LeeAjustes supplies the price list for
 * GeneraArchivo, and the port and address for argumentosUtilidad. GeneraArchivo and lanzaUtilidad
 * do not call each other: they share only the folder given by carpetaArchivos, so the file has to
 * be generated before a launch can send it.
 */
#include "col_archivo.h"

#include "base/conexiones.h"
#include "base/configuracion.h"
#include "base/entorno.h"
#include "base/formatos.h"
#include "base/inifile.h"
#include "base/registro.h"
#include "fb/codec.h"
#include "fb/statement.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QSet>
#include <stdexcept>

namespace colectora {

namespace {

// Throws rather than assuming a default, so a caller of LeeAjustes stops before it has touched a
// file or started the utility.
int entero(AlmacenRegistro& r, const ajustes::Ajuste& a) {
    const std::optional<int> v = ajustes::LeeEntero(r, a);
    if (!v)
        throw ErrorRegistro(
            QStringLiteral("La configuración \"%1\" no es un número entero: \"\".").arg(a.ruta()));
    return *v;
}

// The name's bytes without the characters that would split a record.
void agregaNombre(QByteArray& linea, const QByteArray& nombre) {
    for (const char ch : nombre)
        if (ch != ',' && ch != '\r' && ch != '\n') linea.append(ch);
}

void agregaLinea(QByteArray& salida, const QByteArray& clave, const QByteArray& nombre, Currency precio) {
    salida.append(clave);
    salida.append(',');
    agregaNombre(salida, nombre);
    salida.append(',');
    salida.append(FormatoPrecioArchivo(precio).toLatin1());
    salida.append("\r\n", 2);
}

// A key of blanks only counts as missing, and so does an empty one, because the loop then finds
// nothing to reject.
bool vacia(const QByteArray& clave) {
    for (const char ch : clave)
        if (ch != ' ') return false;
    return true;
}

} // namespace

AjustesColectora LeeAjustes(AlmacenRegistro& r, const QString& ini) {
    AjustesColectora a;
    a.com = entero(r, ajustes::com);
    a.lista = entero(r, ajustes::PrecioArticulosUnitech);
    a.direccion = ajustes::Lee(r, ajustes::pt_address);
    if (a.direccion.isEmpty() && !ini.isEmpty())
        a.direccion = ArchivoIni(ini).ReadString(QStringLiteral("Inventarios"), QStringLiteral("pt_address"),
                                                 QString());
    if (a.direccion.isEmpty()) a.direccion = QStringLiteral("A");
    return a;
}

QString carpetaArchivos() {
    const QString base = getProgramData();
    return base.isEmpty() ? QString() : base + QStringLiteral("/Ostrevia/");
}

QString rutaArchivo() {
    return carpetaArchivos() + QStringLiteral("ART.TXT");
}

// Any model other than "PT-630" gets the HT batch file.
QString rutaBatch(const QString& modelo) {
    return carpetaArchivos() +
           (modelo == QLatin1String("PT-630") ? QStringLiteral("batch_pt.txt") : QStringLiteral("batch_ht.txt"));
}

QString rutaUtilidad() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/ptcomm/PtComm.exe");
}

QByteArray lineaArticulo(const QString& clave, const QString& nombre, Currency precio) {
    QByteArray r;
    agregaLinea(r, fb::toCp1252(clave), fb::toCp1252(nombre), precio);
    return r;
}

// The join on 1 = 1 runs the price procedure once per row and keeps the article when the procedure
// returns nothing; its price is then null and is written as zero.
QString consultaArticulos() {
    // keys of every role, articles of every status
    return QStringLiteral(
        "select c.clave_articulo, a.nombre, p.precio1 "
        "from claves_articulos c "
        "join articulos a on a.articulo_id = c.articulo_id "
        "left join precios_art(a.articulo_id, 'S', 12345, :lista, 0, 0, 0) p on 1 = 1 "
        "order by c.clave_articulo");
}

Resultado GeneraArchivo(Conexiones& c, int lista, const QString& ruta,
                        const std::function<void(const QString&)>& log) {
    auto anota = [&log](const QString& t) {
        if (log) log(t);
    };
    anota(QStringLiteral("Inicia"));
    c.TStart();
    fb::Statement q(c.fbDatabase, &c.fbViewTrans);
    q.setSql(consultaArticulos());
    q.setParam(QStringLiteral("lista"), qint64(lista));
    q.exec();
    anota(QString());
    anota(QStringLiteral("Creando el archivo"));

    // QSaveFile writes to a temporary file and replaces the target only in commit(), so an
    // exception anywhere before that leaves the earlier file intact.
    QSaveFile archivo(ruta);
    if (!archivo.open(QIODevice::WriteOnly))
        throw std::runtime_error(
            QStringLiteral("No fue posible escribir %1: %2").arg(ruta, archivo.errorString()).toStdString());
    Resultado r;
    int conClave = 0;
    // Keys already written, compared byte by byte. When the query returns a key twice, the first
    // row gives the name and price and later ones are dropped.
    QSet<QByteArray> vistas;
    QByteArray bloque;
    bloque.reserve(1 << 16);
    while (q.next()) {
        const QByteArray clave = q.field(0).asBytes();
        if (vacia(clave)) {
            ++r.omitidos;
            continue;
        }
        if (!vistas.contains(clave)) {
            vistas.insert(clave);
            const fb::Field precio = q.field(2);
            agregaLinea(bloque, clave, q.field(1).asBytes(),
                        precio.isNull() ? Currency() : precio.asCurrency());
            ++r.lineas;
            // Flushes at 65,024 bytes, 512 short of the reserved 65,536, so that the next line
            // normally fits without the buffer growing.
            if (bloque.size() > (1 << 16) - 512) {
                archivo.write(bloque);
                bloque.clear();
            }
        }
        // Counts rows with a key, repeated ones included, so the progress figure can end above the
        // total of lines written.
        if (++conClave % 500 == 0) anota(QStringLiteral("  ") + QString::number(conClave));
    }
    q.close();
    archivo.write(bloque);
    anota(QStringLiteral("  Total ") + QString::number(r.lineas) + QStringLiteral(" artículos"));
    if (r.omitidos > 0) {
        anota(QString());
        anota(QStringLiteral("Se omitieron ") + QString::number(r.omitidos) +
              QStringLiteral(" porque no tienen clave"));
    }
    // The results of the write() calls are not looked at because QSaveFile remembers a failed
    // write and makes commit() return false.
    if (!archivo.commit())
        throw std::runtime_error(
            QStringLiteral("No fue posible escribir %1: %2").arg(ruta, archivo.errorString()).toStdString());
    return r;
}

QStringList argumentosUtilidad(const AjustesColectora& a, const QString& batch) {
    return {QStringLiteral("/exit"), QStringLiteral("/comport:") + QString::number(a.com),
            QStringLiteral("/ptaddr:") + a.direccion, QStringLiteral("/batch:") + batch};
}

bool lanzaUtilidad(const QString& exe, const QStringList& argumentos) {
    return QProcess::startDetached(exe, argumentos, QFileInfo(exe).absolutePath());
}

} // namespace colectora
