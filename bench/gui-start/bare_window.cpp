// The anchor of the GUI benches: the smallest GLFW + Dear ImGui 1.86 window, built from the same
// toolkit source as the programs (its own GLFW callbacks, the toolkit's default font, OpenGL 3.3).
// It waits for events, draws one focused text field and writes the same frame lines as the shell
// when VANTREL_FRAME_LOG_FD names a descriptor.
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <imgui_stdlib.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <GL/gl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

long long ns(Clock::time_point t) {
    return (long long)std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

} // namespace

int main() {
    const char* fd_text = std::getenv("VANTREL_FRAME_LOG_FD");
    const int log_fd = fd_text && *fd_text ? std::atoi(fd_text) : -1;
    if (!glfwInit()) return 1;
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    GLFWwindow* window = glfwCreateWindow(900, 640, "bare window", nullptr, nullptr);
    if (!window) return 1;
    glfwMakeContextCurrent(window);
    glfwSwapInterval(1);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsLight();
    ImGui_ImplGlfw_InitForOpenGL(window, true);
    ImGui_ImplOpenGL3_Init("#version 330 core");

    std::string text;
    unsigned long long frame = 0;
    while (!glfwWindowShouldClose(window)) {
        // The first frames run at once (windows take their size), then the window waits.
        if (frame < 3) glfwPollEvents();
        else glfwWaitEvents();
        const auto woke = Clock::now();
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplGlfw_NewFrame();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("bare", nullptr, ImGuiWindowFlags_NoDecoration);
        if (frame == 0) ImGui::SetKeyboardFocusHere();
        ImGui::InputTextMultiline("##text", &text, ImVec2(-1, -1));
        ImGui::End();
        ImGui::Render();
        int w = 0, h = 0;
        glfwGetFramebufferSize(window, &w, &h);
        glViewport(0, 0, w, h);
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        glfwSwapBuffers(window);
        ++frame;
        if (log_fd >= 0) {
            char line[128];
            const int len = std::snprintf(line, sizeof line, "frame %llu %lld %lld %lld 1\n", frame, ns(woke), ns(woke),
                                          ns(Clock::now()));
            if (len > 0) (void)!::write(log_fd, line, std::size_t(len));
        }
    }
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return 0;
}
