/*
 * Gives the virtual camera's tests their host side: request frames, expected bytes, picture checks
 * and a serial port. Model-level checks go through Ask, which hands a frame to the camera model
 * and joins its chunks into one byte string. Pty-level checks go through CHostPort, whose
 * non-blocking descriptor lets Read and Write wait in poll. DecodeJpeg reports whether libjpeg got
 * through a picture without errors or warnings.
 */
#include "tests/sim/SimTestUtil.h"

#include <cerrno>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <jpeglib.h>

namespace frames
{
Bytes ReadData(uint8_t sn, uint32_t a, uint32_t n)
{
    // Address and count go out most significant byte first: a count of 3830 (0x0EF6) becomes 00 00
    // 0E F6.
    return {0x56, sn, 0x32, 0x0C, 0x00, 0x0A,
            uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a),
            uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n), 0x00, 0xFF};
}
} // namespace frames

Bytes BannerBytes()
{
    std::string text = kCamSimBanner;
    return Bytes(text.begin(), text.end());
}

Bytes Flatten(const std::vector<CSimChunk>& chunks)
{
    Bytes out;
    for (const CSimChunk& c : chunks)
    {
        out.insert(out.end(), c.bytes.begin(), c.bytes.end());
        // A chunk's zeros are stored only as a count and follow its own bytes, so they must be
        // written out before the next chunk.
        out.insert(out.end(), size_t(c.nZeros), uint8_t(0));
    }
    return out;
}

Bytes Ask(CCameraModel& model, const Bytes& frame)
{
    return Flatten(model.Receive(frame.data(), frame.size()));
}

namespace
{
// pub has to stay the first member: libjpeg hands back a pointer to it, and OnError casts that to
// the whole struct to reach jump.
struct CJpegError
{
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void OnError(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<CJpegError*>(cinfo->err)->jump, 1);
}

void Silent(j_common_ptr) {}

// The row buffer belongs to the caller because longjmp runs no destructors; a vector resized in
// here could be skipped by the jump.
bool Decode(const Bytes& jpeg, CDecoded& out, std::vector<uint8_t>& row)
{
    jpeg_decompress_struct cinfo;
    CJpegError err;
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = OnError;
    err.pub.output_message = Silent;
    if (setjmp(err.jump))
    {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), (unsigned long)jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.image_width > 4096 || cinfo.image_height > 4096)
    {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_start_decompress(&cinfo);
    out.width = int(cinfo.output_width);
    out.height = int(cinfo.output_height);
    out.components = cinfo.output_components;
    row.resize(size_t(cinfo.output_width) * cinfo.output_components);
    // Each row overwrites the last; the pixels are read only to make libjpeg work through all the
    // data.
    while (cinfo.output_scanline < cinfo.output_height)
    {
        JSAMPROW p = row.data();
        jpeg_read_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_decompress(&cinfo);
    // A decode that needed to warn (corrupt data, premature end) is no pass.
    bool clean = err.pub.num_warnings == 0;
    jpeg_destroy_decompress(&cinfo);
    return clean;
}
} // namespace

CDecoded DecodeJpeg(const Bytes& jpeg)
{
    CDecoded out;
    std::vector<uint8_t> row;
    if (jpeg.empty())
        return out;
    // A failed decode may still leave the size filled in, so ok has to be checked first.
    out.ok = Decode(jpeg, out, row);
    return out;
}

CHostPort::CHostPort(const std::string& path, unsigned baud)
{
    m_fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd >= 0 && !SetSpeed(baud))
        Close();
}

CHostPort::~CHostPort()
{
    Close();
}

void CHostPort::Close()
{
    if (m_fd >= 0)
        close(m_fd);
    m_fd = -1;
}

// A speed outside the list selects 38400.
bool CHostPort::SetSpeed(unsigned baud)
{
    speed_t speed = baud == 9600    ? B9600
                    : baud == 19200 ? B19200
                    : baud == 57600 ? B57600
                    : baud == 115200 ? B115200
                                     : B38400;
    termios tio;
    if (tcgetattr(m_fd, &tio) != 0)
        return false;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    cfsetspeed(&tio, speed);
    // TCSANOW switches at once, without waiting for written bytes to be read by the camera.
    return tcsetattr(m_fd, TCSANOW, &tio) == 0;
}

bool CHostPort::Write(const Bytes& bytes)
{
    size_t done = 0;
    while (done < bytes.size())
    {
        ssize_t n = write(m_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0)
        {
            if (errno != EAGAIN)
                return false;
            pollfd pfd{m_fd, POLLOUT, 0};
            poll(&pfd, 1, 1000);
            continue;
        }
        done += size_t(n);
    }
    return true;
}

Bytes CHostPort::Read(size_t want, int timeoutMs)
{
    Bytes out;
    m_nLastError = -1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (out.size() < want)
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            break;
        pollfd pfd{m_fd, POLLIN, 0};
        if (poll(&pfd, 1, int(left)) <= 0)
            break;
        // A hangup does not end the loop, so bytes still queued are collected until read itself
        // reports the end.
        if (pfd.revents & POLLHUP)
            m_bHangup = true;
        uint8_t buf[4096];
        // Capping at what is still wanted leaves surplus bytes queued for the next Read.
        ssize_t n = read(m_fd, buf, std::min(sizeof buf, want - out.size()));
        if (n > 0)
        {
            out.insert(out.end(), buf, buf + n);
            continue;
        }
        if (n < 0 && errno == EAGAIN)
            continue;
        m_nLastError = n == 0 ? 0 : errno;
        break;
    }
    return out;
}
