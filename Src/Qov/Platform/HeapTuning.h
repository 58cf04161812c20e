#pragma once

namespace Qov::Platform
{
    // Keeps memory the process frees in its heap instead of handing it back to the system at once. A software
    // OpenGL driver allocates and frees large vertex and bin buffers on every draw; returned each time, they come
    // back as fresh pages whose faults cost a processor-drawn frame a fifth of its time. Call once at start-up,
    // before the display opens.
    void KeepFreedMemoryInHeap();
}
