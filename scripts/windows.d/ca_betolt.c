/* Puts the certificates of a PEM file into the local machine's trusted root store, as an
 * administrator would install a private authority on Windows. Used for a Wine prefix that must
 * trust the testbed's own CA:  ca_betolt.exe <ca.pem> */
#include <windows.h>
#include <wincrypt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: ca_betolt <ca.pem>\n");
        return 2;
    }
    FILE* f = fopen(argv[1], "rb");
    if (!f) {
        fprintf(stderr, "ca_betolt: cannot open %s\n", argv[1]);
        return 1;
    }
    static char pem[1 << 20];
    size_t n = fread(pem, 1, sizeof pem - 1, f);
    fclose(f);
    pem[n] = 0;

    HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0,
                                    CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (!root) {
        fprintf(stderr, "ca_betolt: cannot open the Root store (%lu)\n", GetLastError());
        return 1;
    }
    int added = 0;
    const char* p = pem;
    while ((p = strstr(p, "-----BEGIN CERTIFICATE-----")) != NULL) {
        const char* end = strstr(p, "-----END CERTIFICATE-----");
        if (!end)
            break;
        end += strlen("-----END CERTIFICATE-----");
        DWORD len = 0;
        if (!CryptStringToBinaryA(p, (DWORD)(end - p), CRYPT_STRING_BASE64HEADER, NULL, &len, NULL, NULL))
            break;
        BYTE* der = malloc(len);
        if (der && CryptStringToBinaryA(p, (DWORD)(end - p), CRYPT_STRING_BASE64HEADER, der, &len, NULL, NULL)
            && CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der, len,
                                                CERT_STORE_ADD_REPLACE_EXISTING, NULL))
            ++added;
        else
            fprintf(stderr, "ca_betolt: a certificate was not added (%lu)\n", GetLastError());
        free(der);
        p = end;
    }
    CertCloseStore(root, 0);
    printf("ca_betolt: %d certificate(s) trusted\n", added);
    return added > 0 ? 0 : 1;
}
