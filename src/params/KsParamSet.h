#pragma once

#include "params/KsParamSpec.h"

// An ordered section of parameters, itself a parameter. A raster owns one
// set per stage instance; the set's enabled flag is the instance's on/off
// state. The set owns the parameters added to it.
class KsParamSet : public KsParamSpec
{
    Q_OBJECT
public:
    KsParamSet();
    ~KsParamSet() override;

    // Appends the parameter and takes ownership of it.
    void addParam(KsParamSpec* param);
    int count() const { return m_params.size(); }
    // The child at the index, null outside the range.
    KsParamSpec* param(int index) const;
    // The first direct or nested member with the name, or null.
    KsParamSpec* findParam(const QString& name) const;

    void setEnabled(bool enabled, void* caller) override;
    void setNotify(bool on) override;
    void collectParams(QList<KsParamSpec*>& params) override;
    void writeXmp(KsXMP& xmp, const char* ns) const override;
    void readXmp(const KsXMP& xmp, const char* ns, void* caller) override;

protected:
    explicit KsParamSet(int type);

private:
    QList<KsParamSpec*> m_params;
};
