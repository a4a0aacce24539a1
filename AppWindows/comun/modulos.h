#pragma once

// How the area windows reach the program: they register their modules here and, while the main
// window runs, navigate and reach the signed-in session through it, never through its header. The
// document editors reach the article picker the same way, through comun/selector_articulos.h.

#include <QString>
#include <functional>

class AlmacenRegistro;
class Conexiones;
class QAction;
class QWidget;
class TMForm;

// How a module's window is made; registered by the area that builds it.
using FabricaModulo = std::function<TMForm*(QWidget* parent)>;

struct DefModulo {
    QString clase;
    FabricaModulo crear;
};

// The window of a module number (its ribbon action's tag); a later registration replaces it.
void registraModulo(int modulo, const QString& clase, FabricaModulo crear);
// The registered module, or null.
const DefModulo* moduloRegistrado(int modulo);

// The running program as the module windows see it; the main window implements it.
class Modulos {
public:
    virtual ~Modulos() = default;
    // Opens a module by number, as its ribbon action does after its checks.
    virtual void Navega(int Modulo, const QString& Clave = QString()) = 0;
    // The ribbon action of a module (null when it has none).
    virtual QAction* accion(int modulo) const = 0;
    // The signed-in user as he logged in (empty before the login).
    virtual QString usuarioSesion() const = 0;
    virtual Conexiones& conexionesSesion() = 0;
    virtual AlmacenRegistro& registroSesion() = 0;
};

// The running program (null before the main window exists and once it is gone).
Modulos* programa();
void setPrograma(Modulos* p);
