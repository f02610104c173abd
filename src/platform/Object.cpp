/*
 * Answers run-time class questions from CRuntimeClass records, which are linked by base pointer
 * and listed in one registry. CClassRegistration objects fill the registry when they are
 * constructed, FromName searches it, and IsKindOf walks the base chain from the record the
 * object's virtual GetRuntimeClass returns.
 */
#include "platform/Object.h"

#include <cstring>
#include <vector>

namespace
{
std::vector<const CRuntimeClass*>& Registry()
{
    // Built on first use, so registrations made by static initialisers in other source files find
    // the vector ready whatever order they run in.
    static std::vector<const CRuntimeClass*> s_classes;
    return s_classes;
}
} // namespace

// The root of each chain: its null base pointer ends the walk in IsDerivedFrom, and its null
// creator makes CreateObject return null.
const CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), 0xFFFF, nullptr, nullptr};

CObject* CRuntimeClass::CreateObject() const
{
    return m_pfnCreateObject ? m_pfnCreateObject() : nullptr;
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBase) const
{
    // Records are compared by address, not by name. The walk starts at this class, so a class
    // counts as derived from itself.
    for (const CRuntimeClass* p = this; p; p = p->m_pBaseClass)
        if (p == pBase)
            return TRUE;
    return FALSE;
}

const CRuntimeClass* CRuntimeClass::FromName(const char* lpszClassName)
{
    for (const CRuntimeClass* p : Registry())
        if (lpszClassName && std::strcmp(p->m_lpszClassName, lpszClassName) == 0)
            return p;
    return nullptr;
}

CClassRegistration::CClassRegistration(const CRuntimeClass* pClass)
{
    Registry().push_back(pClass);
}

const CRuntimeClass* CObject::GetRuntimeClass() const
{
    return &classCObject;
}

void CObject::Serialize(CArchive&) {}

// Nothing to check at this level; classes with invariants override it.
void CObject::AssertValid() const {}

void CObject::Dump(std::ostream& dc) const
{
    dc << "a " << GetRuntimeClass()->m_lpszClassName << " at " << static_cast<const void*>(this)
       << "\n";
}

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const
{
    return GetRuntimeClass()->IsDerivedFrom(pClass);
}
