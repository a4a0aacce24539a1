#pragma once

#include "base/accesos.h"
#include "base/seguridad.h"
#include "comun/tmform.h"

#include <QList>
#include <QStringList>
#include <memory>

class Conexiones;
class QLabel;
class QLineEdit;
class QScrollArea;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TCheckButton;
class TSafeCheckGroup;
namespace mt {
class Table;
}

// Makes module 2 open the permission editor; the program calls it once at start.
void registraSeguridad();

// The menu key a tree node stands for.
struct TMyNode {
    int clave = 0;
};

// "Módulo de Seguridad" (module 2, shown modally): one ERP user's permission words, edited as
// check groups per module of the menu chosen in the tree. Option 2 "Modificar permisos".
class TfModSeguridad : public TMForm {
    Q_OBJECT
public:
    static constexpr int Modulo = modulo::Permisos;
    static constexpr int TamanoPool = 36;
    static const QString SinUsuario; // " < Seleccione un usuario >"

    explicit TfModSeguridad(Conexiones& c, QWidget* parent = nullptr);
    ~TfModSeguridad() override;

    void bUsuarioClick();
    // The user as if chosen in the list (also what the list's choice does).
    void EligeUsuario(const QString& nombre);
    void bModificarClick();
    void bGuardarClick();
    void bCancelarClick();

    // The node of a tree item.
    static TMyNode nodo(const QTreeWidgetItem* item);
    // The visible group of a module, or null.
    TSafeCheckGroup* grupo(int modulo) const;
    // The groups in use, top to bottom.
    QList<TSafeCheckGroup*> gruposVisibles() const;

    QString CveEmp;
    seguridad::Palabras Valor{};
    seguridad::Palabras ValorTemp{};
    QStringList ListModified;
    QStringList Captions;
    bool OkEnabled = false;

    QLineEdit* eUsuario = nullptr;
    QToolButton* bUsuario = nullptr;
    QToolButton* bModificar = nullptr;
    QToolButton* bGuardar = nullptr;
    QToolButton* bCancelar = nullptr;
    QTreeWidget* Arbol = nullptr;
    QLabel* lTitulo = nullptr;
    QScrollArea* sbGrupos = nullptr;
    QList<TSafeCheckGroup*> Pool;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void construye();
    TSafeCheckGroup* nuevoGrupo();
    bool conectaConfig();
    void ConstruyeArbol();
    void agregaHijos(QTreeWidgetItem* padre, int clave, const QList<seguridad::Menu>& menus, QSet<int>& puestos);
    void MuestraModulos(QTreeWidgetItem* item);
    void LeeGrupos();
    void MuestraValores();
    bool CargaValores(); // false, with no user chosen, when the words could not be read
    void botonesNavegando();
    void habilitaGrupos();
    void clicOpcion(TCheckButton* b);

    Conexiones& m_c;
    bool m_configLista = false;
    bool m_construyendo = false;
    bool m_primeraVez = true;
    std::unique_ptr<mt::Table> m_usuarios;
    QWidget* m_contenido = nullptr;
};
