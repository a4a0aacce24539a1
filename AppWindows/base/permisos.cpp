#include "permisos.h"

#include "comun/mensajes.h"
#include "conexiones.h"
#include "entorno.h"
#include "global.h"
#include "tfacceso.h"

#include <QApplication>
#include <QDialog>
#include <stdexcept>

std::array<quint32, NumModulos> Accesos{};
QString GlobalClavePers;

// "Mi Empresa"
const char* const EmpresaPredeterminadaCifrada = "030095202147016194227149245215";

QString EmpresaPredeterminada() {
    return Desencripta2(QString::fromLatin1(EmpresaPredeterminadaCifrada));
}

bool EsAdministrador(const QString& usuario) {
    return usuario == NombreAdministrador();
}

void FijaAccesos(quint32 valor) {
    Accesos.fill(valor);
}

void CargaAccesos(Conexiones& c, const QString& usuario) {
    if (EsAdministrador(usuario)) {
        FijaAccesos(AccesoAdministrador);
    } else {
        FijaAccesos(0);
        fb::Statement q(c.fbDatabase, &c.fbViewTrans);
        q.setAutoStart(true);
        q.setSql(QStringLiteral("select modulo,acceso from kvo_permisos where usuario=:u"));
        q.setParam(QStringLiteral("u"), usuario);
        q.exec();
        while (q.next()) {
            if (q.field(0).isNull()) continue;
            const qint64 modulo = q.field(0).asInt64();
            // a row of a module this program does not have is no permission
            if (modulo < 0 || modulo >= NumModulos) continue;
            Accesos[std::size_t(modulo)] = q.field(1).isNull() ? 0u : quint32(q.field(1).asInt64());
        }
        q.close();
    }
    Accesos[0] = 1;
}

quint32 PalabraAcceso(int modulo) {
    if (modulo < 0 || modulo >= NumModulos) return 0;
    return Accesos[std::size_t(modulo)];
}

bool AccionHabilitada(int modulo) {
    return PalabraAcceso(modulo) != 0;
}

QString NombreEmpresa(Conexiones& c) {
    fb::Statement q(c.fbDatabase, &c.fbViewTrans);
    q.setAutoStart(true);
    q.setTrimChar(true);
    q.setSql(QStringLiteral("select Valor from registry where padre_id=(select elemento_id from registry "
                            "where padre_id=0 and nombre='DatosEmpresa') and nombre='Nombre'"));
    q.exec();
    QString nombre;
    if (q.next() && !q.field(0).isNull()) nombre = q.field(0).asString().trimmed();
    q.close();
    return nombre.isEmpty() ? EmpresaPredeterminada() : nombre;
}

bool TieneAcceso(int tag, quint32 Nivel, const QString& Descripcion) {
    if ((PalabraAcceso(tag) & Nivel) == Nivel) return true;
    Conexiones* c = conexionesGlobales();
    if (!c) throw std::logic_error("TieneAcceso without the program's connections");
    return TieneAcceso(*c, tag, Nivel, Descripcion);
}

bool TieneAcceso(Conexiones& c, int tag, quint32 Nivel, const QString& Descripcion) {
    if ((PalabraAcceso(tag) & Nivel) == Nivel) return true;
    const int r = MsgBox(QStringLiteral("No tiene permisos para ") + Descripcion + QLatin1Char('\r') +
                             QStringLiteral("¿Desea que otro usuario lo autorice?"),
                         QStringLiteral("Permisos"), mb::YesNo | mb::IconQuestion | mb::DefButton2);
    if (r != mb::IdYes) return false;
    return AutorizaAcceso(c, tag, Nivel);
}

bool AutorizaAcceso(int iTag, quint32 Acc) {
    Conexiones* c = conexionesGlobales();
    if (!c) throw std::logic_error("AutorizaAcceso without the program's connections");
    return AutorizaAcceso(*c, iTag, Acc);
}

bool AutorizaAcceso(Conexiones& c, int iTag, quint32 Acc, QWidget* parent) {
    TfAcceso dlg(c, parent ? parent : QApplication::activeWindow());
    if (dlg.ShowModal() != QDialog::Accepted) return false;
    if (EsAdministrador(dlg.userid)) return true;

    quint32 palabra = 0;
    try {
        dlg.Query.setSql(
            QStringLiteral("select p.acceso from kvo_permisos p where p.usuario=:u and p.modulo=:m"));
        dlg.Query.setParam(QStringLiteral("u"), dlg.userid);
        dlg.Query.setParam(QStringLiteral("m"), qint64(iTag));
        dlg.Query.exec();
        if (dlg.Query.next() && !dlg.Query.field(0).isNull()) palabra = quint32(dlg.Query.field(0).asInt64());
        dlg.Query.close();
        dlg.Trans.commit();
    } catch (const fb::Error& e) {
        // the caller's work in progress stays as it is: only this look-up failed
        MsgBox(QStringLiteral("Error ") + QString::number(e.code()) + QLatin1Char('\r') + e.text(),
               QStringLiteral("Error de datos"), mb::IconError);
        return false;
    }
    if ((palabra & Acc) == Acc) return true;
    MsgBox(QStringLiteral("El usuario seleccionado no tiene acceso"));
    return false;
}
