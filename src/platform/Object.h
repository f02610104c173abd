// The framework's object root: run-time class information (name, schema,
// base class, creation by class) and the virtual Serialize of archivable
// classes.
//
// A serialisable class writes KM_DECLARE_SERIAL(CName) in its body and
// KM_IMPLEMENT_SERIAL(CName, CBase, schema) in its source file; its run-time
// class can then create it (CreateObject) and be found by name.
//
// Threads: the class registry is filled before main and only read after.
#pragma once

#include "platform/Types.h"

#include <ostream>

class CArchive;
class CObject;

struct CRuntimeClass
{
    const char* m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;
    CObject* (*m_pfnCreateObject)();
    const CRuntimeClass* m_pBaseClass;

    CObject* CreateObject() const;
    BOOL IsDerivedFrom(const CRuntimeClass* pBase) const;
    // The registered serialisable class of that name, or null.
    static const CRuntimeClass* FromName(const char* lpszClassName);
};

// Adds a class to the registry that FromName searches.
struct CClassRegistration
{
    explicit CClassRegistration(const CRuntimeClass* pClass);
};

class CObject
{
public:
    static const CRuntimeClass classCObject;
    virtual const CRuntimeClass* GetRuntimeClass() const;
    virtual ~CObject() = default;
    virtual void Serialize(CArchive& ar);
    virtual void AssertValid() const;
    virtual void Dump(std::ostream& dc) const;

    BOOL IsKindOf(const CRuntimeClass* pClass) const;

protected:
    CObject() = default;
};

#define KM_DECLARE_SERIAL(class_name)                                                              \
public:                                                                                            \
    static const CRuntimeClass class##class_name;                                                  \
    const CRuntimeClass* GetRuntimeClass() const override;                                         \
    static CObject* CreateObject();

#define KM_IMPLEMENT_SERIAL(class_name, base_name, schema)                                         \
    CObject* class_name::CreateObject()                                                            \
    {                                                                                              \
        return new class_name;                                                                     \
    }                                                                                              \
    const CRuntimeClass class_name::class##class_name = {#class_name, sizeof(class_name), schema,  \
                                                         class_name::CreateObject,                 \
                                                         &base_name::class##base_name};            \
    const CRuntimeClass* class_name::GetRuntimeClass() const                                       \
    {                                                                                              \
        return &class##class_name;                                                                 \
    }                                                                                              \
    static const CClassRegistration s_registration##class_name(&class_name::class##class_name);
