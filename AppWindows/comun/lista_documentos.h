#pragma once

// The document list as its editor reaches it: the list implements it and hands itself to the
// editor it opens, so that only the list includes its editor (as the editors reach the article
// picker through comun/selector_articulos.h).

#include <QPointer>
#include <QWidget>
#include <optional>

template <class Fila>
class ListaDocumentos {
public:
    virtual ~ListaDocumentos() = default;
    // The list's window: raised when the editor goes, parent of what the editor shows over it.
    virtual QWidget* ventanaLista() = 0;
    // Reloads the rows with the current filters, for the editor; the search text is cleared first
    // when asked.
    virtual void recargaFilas(bool limpiaBusqueda) = 0;
    // The current row; none on an empty list.
    virtual std::optional<Fila> filaActual() const = 0;
    // Moves the current row by delta; false when it cannot move.
    virtual bool mueveFila(int delta) = 0;
};

// The editor's hold on its list: null once the list's window is gone, as a QPointer to the list
// would be.
template <class Lista>
class EnlaceLista {
public:
    EnlaceLista(Lista* l = nullptr) : m_lista(l), m_ventana(l ? l->ventanaLista() : nullptr) {}
    Lista* get() const { return m_ventana ? m_lista : nullptr; }
    Lista* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    Lista* m_lista;
    QPointer<QWidget> m_ventana;
};
